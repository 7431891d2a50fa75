/*
 * Holds the state of the one request in flight. start() resets that state and returns the bytes to
 * send. line() or bytes() pass input to the request's verdict functions, and expire() or cancel()
 * end the request early. Every ending goes through finish(), which stores the reply until
 * takeReply() collects it.
 */
#include "fleet/Exchange.h"

namespace zvk::fleet {

QByteArray Exchange::start(const Request& request, qint64 nowMs) {
    Q_ASSERT(!m_busy);
    m_request = request;
    m_busy = true;
    m_hasReply = false;
    m_reply = {};
    m_received.clear();
    m_started = nowMs;
    m_deadline = nowMs + request.timeoutMs;
    return request.wire();
}

Exchange::LineUse Exchange::line(const QByteArray& line) {
    // A text line that arrives while idle, or during a binary request, is Stray and leaves the
    // state untouched.
    if (!m_busy || m_request.binary())
        return LineUse::Stray;
    switch (judgeLine(m_request, line)) {
    case LineVerdict::PassOver:
        return LineUse::Skipped;
    case LineVerdict::Answered:
        finish(ReplyStatus::Answered, line);
        return LineUse::Ended;
    case LineVerdict::OtherLine:
        finish(ReplyStatus::OtherLine, line);
        return LineUse::Ended;
    }
    return LineUse::Stray;
}

Exchange::LineUse Exchange::bytes(const QByteArray& bytes) {
    if (!m_busy || !m_request.binary())
        return LineUse::Stray;
    // Binary input accumulates across calls, so a frame split over several reads is judged whole
    // each time.
    m_received.append(bytes);
    switch (judgeFrame(m_request, m_received)) {
    case FrameVerdict::Waiting:
        return LineUse::Skipped;
    case FrameVerdict::Answered:
        // Only replyLength bytes form the reply; anything after them is discarded when finish()
        // clears the buffer.
        finish(ReplyStatus::Answered, m_received.left(m_request.replyLength));
        return LineUse::Ended;
    case FrameVerdict::Refused:
        finish(ReplyStatus::Refused, m_received);
        return LineUse::Ended;
    case FrameVerdict::Wrong:
        finish(ReplyStatus::NoReply, m_received);
        return LineUse::Ended;
    }
    return LineUse::Stray;
}

void Exchange::expire() {
    if (m_busy)
        finish(ReplyStatus::NoReply, m_request.binary() ? m_received : QByteArray());
}

void Exchange::cancel() {
    if (m_busy)
        finish(ReplyStatus::Cancelled, {});
}

void Exchange::finish(ReplyStatus status, QByteArray data) {
    m_busy = false;
    m_reply = Reply{status, std::move(data)};
    m_hasReply = true;
    m_received.clear();
}

Reply Exchange::takeReply() {
    m_hasReply = false;
    return std::exchange(m_reply, Reply{});
}

} // namespace zvk::fleet
