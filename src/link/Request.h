#pragma once
// One request of the controller protocol as data: the bytes that go out, what ends the wait for its
// reply, and how long the wait lasts. The desktop's blocking engine and the fleet's event-driven
// engine run the same descriptions, so nothing here knows how a wait is carried out; the decoding of
// a reply belongs to the request's owner (status, parameter groups, adapters, firmware) and is a pure
// function of the Reply.

#include "link/Frames.h"

#include <QByteArray>

namespace zvk {

enum class Match { Exact, Prefix };

// What ends the wait.
enum class ReplyEnd {
    // The first complete line ends it; it answers when it matches `expected`, otherwise the request
    // failed with that line.
    FirstLine,
    // Lines that do not match `expected` are skipped; only a matching line ends it.
    MatchingLine,
    // A binary frame of `replyLength` bytes that answers the request frame (its slave, its function,
    // a valid CRC), or the slave's exception reply, which ends the wait at once.
    ModbusFrame,
};

struct Request {
    QByteArray bytes; // a text line without its terminator, or a whole binary frame
    TerminatorKind terminator = TermNone;
    ReplyEnd end = ReplyEnd::FirstLine;
    QByteArray expected; // the reply line (Exact) or its start (Prefix)
    Match match = Match::Prefix;
    int replyLength = 0; // ModbusFrame
    int timeoutMs = 0;

    bool binary() const { return end == ReplyEnd::ModbusFrame; }
    // What goes on the wire: the text and its terminator, or the frame.
    QByteArray wire() const { return binary() ? bytes : bytes + terminatorBytes(terminator); }

    // A text request whose first reply line decides (the controller answers every command with one
    // line; another line first is an error).
    static Request line(QByteArray text, TerminatorKind terminator, QByteArray expected, Match match,
                        int timeoutMs);
    // A text request that waits for its named reply, passing over whatever else arrives.
    static Request namedLine(QByteArray text, TerminatorKind terminator, QByteArray expected, Match match,
                             int timeoutMs);
    static Request modbus(QByteArray frame, int replyLength, int timeoutMs);
};

// How a wait ended.
enum class ReplyStatus {
    Answered,  // the line or frame that answers the request
    OtherLine, // FirstLine: a line came first that does not answer it
    Refused,   // ModbusFrame: the slave's exception reply
    NoReply,   // the time ran out (a Modbus reply too short or failing its check ends here as well)
    Cancelled, // the engineer cancelled, or the carrier failed
};

struct Reply {
    ReplyStatus status = ReplyStatus::NoReply;
    // The line that ended a text wait (Answered or OtherLine), or the bytes a binary wait received.
    QByteArray data;
    bool answered() const { return status == ReplyStatus::Answered; }
};

// True when line matches what the request expects.
bool lineMatches(const Request& request, const QByteArray& line);
// The end of a wait for a received line: nothing yet (the line is passed over), or Answered or
// OtherLine. Only for text requests.
enum class LineVerdict { PassOver, Answered, OtherLine };
LineVerdict judgeLine(const Request& request, const QByteArray& line);
// The end of a binary wait with the bytes received so far: not yet, the answer, the slave's refusal,
// or a frame of the full length that does not answer the request.
enum class FrameVerdict { Waiting, Answered, Refused, Wrong };
FrameVerdict judgeFrame(const Request& request, const QByteArray& received);

} // namespace zvk
