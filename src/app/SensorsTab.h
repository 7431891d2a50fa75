#pragma once
// The tab "7710-5M": the two 1-Wire sensor adapters, each in its group with its slave choice, its
// grid, its ROM code field and its buttons. The operations run in the core; the tab hands them the
// controls' values and renders what the blocks decode to.

#include "adapters/AdapterDecoders.h"

#include <QObject>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zvk {

class SensorAdapters;
class SensorGrid;

class SensorsTab : public QObject {
    Q_OBJECT
public:
    SensorsTab(QWidget* page, SensorAdapters& adapters, QObject* parent = nullptr);

private:
    struct Group {
        const SensorAdapter* adapter;
        QButtonGroup* sa;
        SensorGrid* grid;
        QLineEdit* rom;
        QLineEdit* count;
    };
    struct Names;
    Group build(QWidget* parent, const SensorAdapter& adapter, const Names& names);
    int slave(const Group& g) const;
    void readClick(const Group& g);
    void registerClick(const Group& g);
    void countClick(const Group& g);
    void render(const SensorAdapter& adapter, const SensorGridView& view);

    SensorAdapters& m_adapters;
    Group m_groups[2] = {};
};

} // namespace zvk
