#pragma once
// The tab "Condition-1": the air conditioner's state on its schematic (Image1, redrawn from the clean
// copy Image2 at every decode), its version, its sensors with ROM registration, the test mode, and
// the switch that polls the adapter after each status poll.

#include "adapters/AdapterViews.h"

#include <QImage>
#include <QObject>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zvk {

class Conditioner;
class SensorGrid;

// The picture Image1; Ctrl with the left button and Ctrl and Alt with the right button are gestures.
class SchematicView : public QWidget {
    Q_OBJECT
public:
    explicit SchematicView(QWidget* parent);
    // The picture as shown; drawn the first time something needs it.
    const QImage& image() const;
    // Image2 copied onto Image1, then the texts drawn.
    void render(const QList<SchematicText>& texts);

Q_SIGNALS:
    void displayTestRequested();
    void firmwareTabRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const QImage& clean() const;

    // Both are drawn on first use (a paint, a decode, a look at image()): the tab may never be opened,
    // and the picture is over a megabyte.
    mutable QImage Image1;
    mutable QImage Image2;
};

class Condition1Tab : public QObject {
    Q_OBJECT
public:
    Condition1Tab(QWidget* page, Conditioner& conditioner, QObject* parent = nullptr);

    void render(const ConditionView& view);
    // "Автоопрос": the adapter is polled after each status poll.
    bool autoPoll() const;

    void sBitBtn40Click();
    void sBitBtn39Click();
    void sBitBtn74Click();

    SchematicView* schematic() const { return m_image; }
    SensorGrid* grid() const { return SG14; }
    QPushButton* dataFlashButton() const { return sBitBtn75; }

Q_SIGNALS:
    void firmwareTabRequested();

private:
    Conditioner& m_conditioner;
    SchematicView* m_image;
    QLabel* sLabel9;
    SensorGrid* SG14;
    QLineEdit* sMaskEdit5;
    QCheckBox* sCheckBox1;
    QPushButton* sBitBtn75;
};

} // namespace zvk
