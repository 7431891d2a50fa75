#pragma once
// The thin layer between an endpoint (controller port, modem) and a real line: feeds it the
// received bytes with the time, sends its emissions when they fall due, and carries out its
// line actions in the carrier's own way. Given a baud rate it paces both directions like a
// serial line at that speed, whatever the line really is.

#include "core/Emission.h"
#include "core/Ports.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace zvk::sim {

// Verbose log of the exchanged bytes on stderr.
class TrafficLog {
public:
    explicit TrafficLog(bool enabled) : m_enabled(enabled) {}
    void bytes(const char* carrier, const char* direction, const QByteArray& data, bool binary) const;
    void note(const QString& text) const;   // always shown
    void detail(const QString& text) const; // shown with --verbose
    bool enabled() const { return m_enabled; }

private:
    bool m_enabled;
};

class Carrier : public QObject {
    Q_OBJECT
public:
    // baud 0: bytes cross at once.
    Carrier(const char* name, Endpoint& endpoint, const QElapsedTimer& clock, const TrafficLog& log, int baud,
            QObject* parent = nullptr);

protected:
    void received(const QByteArray& bytes);
    // The line went away (tool closed its port, socket closed): nothing pending survives.
    void lineLost();
    virtual bool writeBytes(const QByteArray& bytes) = 0;
    virtual void act(LineAction action) = 0;

    const char* m_name;
    Endpoint& m_endpoint;
    const QElapsedTimer& m_clock;
    const TrafficLog& m_log;

private:
    void schedule();
    void onTimer();
    void schedulePaced();
    void onPacedTimer();
    // False when the line went away on the way; what was still due goes with it.
    bool send(const Emissions& pieces);

    int m_baud;
    OutputQueue m_queue;  // in milliseconds; on a paced line in nanoseconds
    PacedLine m_received; // paced: the tool's bytes until their last byte is in
    PacedLine m_sent;     // paced: the emissions until their last byte is out
    QTimer m_timer;
    int m_generation = 0;
};

} // namespace zvk::sim
