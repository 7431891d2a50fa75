/*
 * Passes the core's OperationUi calls on to the screen. Progress lines, gauge, time and estimate
 * go to the TForm2 made in the constructor, and status panels go to the main TForm1. Message boxes
 * go through boxes with TForm1 as their parent, so they open over the main window.
 */
#include "app/OperationWindow.h"

#include "app/MessageBoxes.h"
#include "app/TForm1.h"
#include "app/TForm2.h"

#include <QProgressBar>

namespace zvk {

OperationWindow::OperationWindow(TForm1& window) : m_window(window), m_form2(new TForm2(&window)) {}

void OperationWindow::showProgress() {
    m_form2->showCentred();
}
void OperationWindow::closeProgress() {
    m_form2->hide();
}
void OperationWindow::addProgress(const QString& line) {
    m_form2->addLine(line);
}
void OperationWindow::setGauge(int position, int maximum) {
    m_form2->setGauge(position, maximum);
}
void OperationWindow::stepGauge() {
    m_form2->stepGauge();
}
void OperationWindow::setTimeLabel(const QString& text) {
    m_form2->setTimeLabel(text);
}
void OperationWindow::setEstimate(const QString& text) {
    m_form2->setEstimate(text);
}
void OperationWindow::setStatusPanel(int panel, const QString& text) {
    m_window.setStatusPanel(panel, text);
}
void OperationWindow::errorBox(const QString& text) {
    boxes::error(&m_window, text);
}
void OperationWindow::warningBox(const QString& text) {
    boxes::warning(&m_window, text);
}
bool OperationWindow::confirmWarning(const QString& text) {
    return boxes::confirm(&m_window, text);
}

void OperationWindow::viewProgressWindow() {
    // Only the position goes back to zero, and the maximum left by the last setGauge stays: a
    // gauge at 40 of 100 shows 0 of 100.
    m_form2->setGauge(0, m_form2->gauge()->maximum());
    m_form2->showCentred();
}

} // namespace zvk
