#pragma once
// What operations show the user: the progress window TForm2, status bar panels 1 and 2 of the main
// window, and the modal message boxes. The core reaches it through OperationUi.

#include "link/OperationUi.h"

namespace zvk {

class TForm1;
class TForm2;

class OperationWindow : public OperationUi {
public:
    explicit OperationWindow(TForm1& window);

    void showProgress() override;
    void closeProgress() override;
    void addProgress(const QString& line) override;
    void setGauge(int position, int maximum) override;
    void stepGauge() override;
    void setTimeLabel(const QString& text) override;
    void setEstimate(const QString& text) override;
    void setStatusPanel(int panel, const QString& text) override;
    void errorBox(const QString& text) override;
    void warningBox(const QString& text) override;
    bool confirmWarning(const QString& text) override;

    // "view Window of progress": shows the progress window again, gauge at the start.
    void viewProgressWindow();
    TForm2* form2() const { return m_form2; }

private:
    TForm1& m_window;
    TForm2* m_form2;
};

} // namespace zvk
