#pragma once
// The event-driven request engine of one connection: it runs a request description (link/Request.h)
// without waiting for anything. The connection hands it every line it assembles and tells it when
// the request's time is up; the engine says when a line ends the request and with what reply. One
// request at a time, as on every link of the controller: a controller answers in order, and a second
// request sent before the first is answered would take the first one's reply.

#include "link/Request.h"

#include <QByteArray>
#include <optional>

namespace zvk::fleet {

class Exchange {
public:
    bool busy() const { return m_busy; }
    const Request& request() const { return m_request; }
    // When the request in flight runs out of time (the clock of start()).
    qint64 deadline() const { return m_deadline; }
    qint64 startedAt() const { return m_started; }

    // Starts a request; returns what to send. Only when not busy.
    QByteArray start(const Request& request, qint64 nowMs);

    enum class LineUse {
        Ended,    // the line ended the request: reply() holds the result
        Skipped,  // the request waits for a named reply and this was not it
        Stray,    // no request was waiting: a line that answers nothing
    };
    LineUse line(const QByteArray& line);
    // Bytes of a binary request; Ended once the frame is complete or refused.
    LineUse bytes(const QByteArray& bytes);

    // The time ran out: ends the request with NoReply (or with what a binary reply brought so far).
    void expire();
    // The connection ended or the request was withdrawn.
    void cancel();

    // The result of the request that ended last; taking it makes the engine ready for the next.
    Reply takeReply();
    bool hasReply() const { return m_hasReply; }

private:
    void finish(ReplyStatus status, QByteArray data);

    Request m_request;
    bool m_busy = false;
    qint64 m_deadline = 0;
    qint64 m_started = 0;
    QByteArray m_received; // binary requests
    Reply m_reply;
    bool m_hasReply = false;
};

} // namespace zvk::fleet
