/*
 * Builds Request values through three factories and judges received lines and frames against them.
 * namedLine reuses line and changes only the end kind. The judges keep no state, so a caller can
 * run them after each line or each chunk of bytes.
 */
#include "link/Request.h"

namespace zvk {

Request Request::line(QByteArray text, TerminatorKind terminator, QByteArray expected, Match match,
                      int timeoutMs) {
    Request r;
    r.bytes = std::move(text);
    r.terminator = terminator;
    r.end = ReplyEnd::FirstLine;
    r.expected = std::move(expected);
    r.match = match;
    r.timeoutMs = timeoutMs;
    return r;
}

Request Request::namedLine(QByteArray text, TerminatorKind terminator, QByteArray expected, Match match,
                           int timeoutMs) {
    Request r = line(std::move(text), terminator, std::move(expected), match, timeoutMs);
    // Only the end kind differs from line(): non-matching lines are now passed over instead of
    // ending the wait.
    r.end = ReplyEnd::MatchingLine;
    return r;
}

Request Request::modbus(QByteArray frame, int replyLength, int timeoutMs) {
    Request r;
    r.bytes = std::move(frame);
    r.end = ReplyEnd::ModbusFrame;
    r.replyLength = replyLength;
    r.timeoutMs = timeoutMs;
    return r;
}

bool lineMatches(const Request& request, const QByteArray& line) {
    // With Prefix, an empty expected matches every line.
    return request.match == Match::Exact ? line == request.expected : line.startsWith(request.expected);
}

LineVerdict judgeLine(const Request& request, const QByteArray& line) {
    if (lineMatches(request, line))
        return LineVerdict::Answered;
    // A non-matching line ends a FirstLine wait as OtherLine; for any other end kind it is passed
    // over.
    return request.end == ReplyEnd::FirstLine ? LineVerdict::OtherLine : LineVerdict::PassOver;
}

FrameVerdict judgeFrame(const Request& request, const QByteArray& received) {
    // The exception check comes before the length check, so a short exception reply ends the wait
    // before replyLength bytes have arrived.
    if (IsModbusException(request.bytes, received))
        return FrameVerdict::Refused;
    if (received.size() < request.replyLength)
        return FrameVerdict::Waiting;
    // A frame of at least replyLength bytes that fails the check is Wrong at once rather than
    // waited out.
    return ModbusReplyAnswers(request.bytes, received, request.replyLength) ? FrameVerdict::Answered
                                                                            : FrameVerdict::Wrong;
}

} // namespace zvk
