/*
 * Wraps an operation: the constructor takes the line hold, raises Busy when asked and opens the
 * progress window, while report writes the outcome once and close undoes the rest once.
 */
#include "link/OperationFrame.h"

#include "link/LinkState.h"

namespace zvk {

OperationFrame::OperationFrame(RequestEngine& engine, OperationUi& ui, const QString& startMessage, Busy busy)
    : m_engine(engine), m_ui(ui), m_hold(engine), m_busy(busy) {
    if (m_busy == Busy::Raise)
        m_engine.state().setBusy(true);
    m_ui.showProgress();
    m_ui.addProgress(QString());
    if (!startMessage.isNull())
        m_ui.addProgress(startMessage);
}

OperationFrame::~OperationFrame() {
    if (!m_finished)
        finish(QString());
}

void OperationFrame::finish(const QString& outcome) {
    report(outcome);
    close();
}

void OperationFrame::report(const QString& outcome) {
    // A second report, including the empty one from the destructor, leaves the first outcome in
    // place.
    if (m_reported || m_finished)
        return;
    m_reported = true;
    m_ui.addProgress(outcome);
    m_ui.setStatusPanel(1, outcome);
}

void OperationFrame::close() {
    if (m_finished)
        return;
    m_finished = true;
    m_ui.closeProgress();
    if (m_busy == Busy::Raise)
        m_engine.state().setBusy(false);
    m_hold.release();
}

} // namespace zvk
