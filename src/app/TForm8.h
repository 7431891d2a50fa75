#pragma once
// "Read EEPROM": the bytes of the last EEPROM read, one line each. Not modal; it stays open until the
// user closes it and shows the last read.

#include <QDialog>

class QPlainTextEdit;

namespace zvk {

class TForm8 : public QDialog {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent);
    // Empties Memo1, fills it with lines, and shows the window centred on the main window.
    void showListing(const QStringList& lines);
    QPlainTextEdit* memo() const { return Memo1; }

private:
    QPlainTextEdit* Memo1;
};

} // namespace zvk
