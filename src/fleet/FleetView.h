#pragma once
// The whole fleet as the API's list and the metrics show it: every controller of the store with its
// headline values and its active alarms. Decoding a status block into the tabs' view is what costs,
// so each controller's decoding is kept until its next block: a refresh reads every controller with
// its latest block in one query and decodes only the blocks that are new since the last refresh.
// Lives on the API's thread.

#include "fleet/Store.h"
#include "link/Rgb.h"
#include "status/StatusView.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <vector>

namespace zvk::fleet {

struct ActiveAlarm {
    QString indicator; // "SG1.1"
    QString group;     // the caption of the group the tab shows it in
    QString name;      // the row's caption ("D1"), the panel's
    QString text;      // what the tab shows ("Дверь открыта")
    Rgb colour = 0;
};

// A name for the alarm that stays the same while it stands and after it clears, for the metrics'
// label: the text the tab shows in alarm when that names it, otherwise the caption (a phase's
// threshold shows the voltage, the meter's error its code).
QString alarmLabel(const ActiveAlarm& alarm);

struct ControllerView {
    ControllerRow row;
    qint64 blockTimeMs = 0; // the decoded block's (0: no block stored)
    StatusRecord record;
    QList<ActiveAlarm> alarms;
    QList<quint32> states; // the indicators' states of the decoded block
    // The alarms this controller has raised since the service started, by indicator, with their
    // labels: their series in the metrics stay (at 0) when they clear.
    QList<QPair<QString, QString>> alarmsSeen;
};

class FleetView {
public:
    // Reads the store; false when it could not be read (the view stays as it was).
    bool refresh(Store& store);
    const std::vector<ControllerView>& controllers() const { return m_controllers; }
    const ControllerView* find(qint32 id) const;
    // One controller as a writer just committed it: its row, and its newest block of the batch
    // (nullptr: none came, the decoded one stays), without reading the whole fleet again. A
    // controller new to the view goes after the others until the next refresh.
    const ControllerView& update(const ControllerRow& row, const StoredBlock* block);
    // Steady-clock milliseconds of the last refresh (0: never).
    qint64 refreshedAtMs() const { return m_refreshedAtMs; }
    // Blocks decoded by the refreshes so far, for the figures.
    qint64 decodedBlocks() const { return m_decoded; }

private:
    void decode(ControllerView& v, const StoredBlock& block);

    StatusView m_blank;   // the design state every block is decoded over
    StatusView m_scratch;
    std::vector<ControllerView> m_controllers;
    QHash<qint32, qsizetype> m_index;
    qint64 m_refreshedAtMs = 0;
    qint64 m_decoded = 0;
};

// The headline values: cabinet temperatures, phase voltages, the plant's battery voltage.
const QList<StatusField>& temperatureFields();
const std::array<StatusField, 3>& phaseVoltageFields();
// Emerson's battery voltage, else Huawei's DC voltage; NaN when the block has neither.
double batteryVoltage(const StatusRecord& record);

} // namespace zvk::fleet
