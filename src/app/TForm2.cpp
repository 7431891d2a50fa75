/*
 * Builds the progress window that long operations report into, and gives the operation code small
 * setters for it: lines appended to a read-only log, a percentage gauge, a time label, an estimate
 * line that hides itself when empty, and a Cancel button. The window only reports. Cancel emits
 * cancelRequested and leaves stopping the work, and closing the window, to whoever listens.
 */
#include "app/TForm2.h"

#include "app/Accessibility.h"
#include "app/Controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zvk {

// Qt::Tool with WindowStaysOnTopHint keeps the window above the main window while the user goes on
// working there, since it is not modal.
TForm2::TForm2(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("   Ход выполнения ..."));
    setModal(false);
    resize(520, 330);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setUndoRedoEnabled(false);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The history of the session's operations, as far back as the operation log keeps its lines: a
    // day of reflashes must not grow without end.
    Memo1->setMaximumBlockCount(MemoLines);
    QFont bold = Memo1->font();
    bold.setBold(true);
    Memo1->setFont(bold);
    Memo1->setAccessibleName(QStringLiteral("Ход выполнения"));

    sGauge1 = new QProgressBar(this);
    sGauge1->setObjectName(QStringLiteral("sGauge1"));
    sGauge1->setRange(0, 100);
    sGauge1->setValue(0);
    sGauge1->setFormat(QStringLiteral("%p%"));
    sGauge1->setTextVisible(true);
    sGauge1->setAlignment(Qt::AlignCenter);
    sGauge1->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: rgb(255, 0, 0); }"));
    sGauge1->setAccessibleName(QStringLiteral("Прогресс"));

    sLabel1 = new QLabel(QStringLiteral("__"), this);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    sLabel1->setMinimumWidth(110);

    sBitBtn1 = new QPushButton(QStringLiteral("Cancel"), this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    // With auto-default off, an Enter pressed while the window has focus does not press Cancel by
    // accident.
    sBitBtn1->setAutoDefault(false);
    connect(sBitBtn1, &QPushButton::clicked, this, &TForm2::cancelRequested);

    LabelEstimate = new QLabel(this);
    LabelEstimate->setObjectName(QStringLiteral("LabelEstimate"));
    // Hidden until setEstimate receives non-empty text.
    LabelEstimate->setVisible(false);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(sGauge1, 1);
    bottom->addWidget(sLabel1);
    bottom->addWidget(sBitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addWidget(LabelEstimate);
    layout->addLayout(bottom);
    applyAccessibleNames(this);
}

void TForm2::addLine(const QString& line) {
    Memo1->appendPlainText(line);
    // The view jumps to the newest line on every append, even if the user had scrolled up to read
    // older ones. The value is set only when it differs from the maximum.
    QScrollBar* bar = Memo1->verticalScrollBar();
    if (bar->value() != bar->maximum())
        bar->setValue(bar->maximum());
}

// The maximum is floored at 1 and the value is clamped into 0..maximum. For example, setGauge(150,
// 100) shows 100 %, setGauge(-3, 10) shows 0 %, and setGauge(5, 0) gets maximum 1 and value 1.
void TForm2::setGauge(int position, int maximum) {
    sGauge1->setMaximum(std::max(maximum, 1));
    sGauge1->setValue(std::clamp(position, 0, sGauge1->maximum()));
}

void TForm2::stepGauge() {
    // Steps are dropped while the window is hidden, and the bar stops at its maximum instead of
    // wrapping.
    if (isVisible())
        sGauge1->setValue(std::min(sGauge1->value() + 1, sGauge1->maximum()));
}

void TForm2::setTimeLabel(const QString& text) {
    sLabel1->setText(text);
}

void TForm2::setEstimate(const QString& text) {
    // Identical text returns early, so repeated calls with the same estimate do no further work.
    if (text == LabelEstimate->text())
        return;
    showText(LabelEstimate, text);
    LabelEstimate->setVisible(!text.isEmpty());
}

// The qualified name is needed: an unqualified showCentred inside the class would find this member
// and call itself.
void TForm2::showCentred() {
    zvk::showCentred(this);
}

} // namespace zvk
