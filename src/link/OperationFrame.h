#pragma once
// The frame every controller operation runs in: the line held, Busy raised, progress window shown
// with the start message, the outcome written to the progress window and status panel 1, window
// closed, Busy lowered, the line free again. The destructor finishes a frame that was left early, so
// no path can leave Busy raised, the line held or the progress window open.

#include "link/OperationUi.h"
#include "link/RequestEngine.h"

#include <QString>

namespace zvk {

class OperationFrame {
public:
    // The connect operation and the first exchange of a TCP client hold the line without raising
    // Busy, which the system reserves for the operations with a progress window of their own.
    enum class Busy { Raise, Leave };

    // A null startMessage adds only the empty line that opens every operation's entry.
    OperationFrame(RequestEngine& engine, OperationUi& ui, const QString& startMessage,
                   Busy busy = Busy::Raise);
    ~OperationFrame();
    OperationFrame(const OperationFrame&) = delete;
    OperationFrame& operator=(const OperationFrame&) = delete;

    void progress(const QString& line) { m_ui.addProgress(line); }
    void finish(const QString& outcome);
    // finish() in two steps, for operations that pause between the outcome and the window closing.
    void report(const QString& outcome);
    void close();

private:
    RequestEngine& m_engine;
    OperationUi& m_ui;
    RequestEngine::LineHold m_hold;
    Busy m_busy;
    bool m_reported = false;
    bool m_finished = false;
};

} // namespace zvk
