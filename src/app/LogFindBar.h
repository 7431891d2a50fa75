#pragma once
// The find bar under the operation log: Ctrl+F anywhere in the main window opens it, Enter finds the
// next match, Shift+Enter the previous one, Esc closes it and gives the keyboard back to the log.
// The search ignores case and wraps around the ends of the log; a text that is not in the log is
// said so in a label beside the buttons.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zvk {

class LogWidget;

class LogFindBar : public QWidget {
    Q_OBJECT
public:
    static QString notFoundText() { return QStringLiteral("Не найдено"); }

    explicit LogFindBar(LogWidget& log, QWidget* parent = nullptr);

    // Shows the bar with the field focused and its text selected, ready to type over.
    void open();
    // Hides the bar and returns the keyboard to the log.
    void closeBar();

    // Selects the next (previous) match in the log, from the end (start) when there is none after
    // (before) the cursor. False, with "Не найдено" shown, when the text is nowhere in the log.
    bool findNext() { return find(false); }
    bool findPrevious() { return find(true); }

    QLineEdit* field() const { return m_field; }
    bool notFoundShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool find(bool backward);
    void showNotFound(bool on);

    LogWidget& m_log;
    QLineEdit* m_field = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace zvk
