/*
 * Keeps a decoded snapshot of each controller for display, built from the Store's latest blocks.
 * Views live in a vector, and m_index maps each controller id to its position. refresh rebuilds
 * both from the store, reusing the previous views by id. update touches one controller at a time.
 * A view is re-decoded only when its block time changes, and its alarm list is rebuilt only when
 * the indicator states differ or alarms stand. alarmsSeen keeps the first label each alarm
 * indicator had.
 */
#include "fleet/FleetView.h"

#include "status/StatusDecoder.h"
#include "status/StatusIndicators.h"

#include <QDateTime>

#include <QRegularExpression>
#include <chrono>

namespace zvk::fleet {

namespace {
// A monotonic clock, so the refresh time is not affected by wall-clock changes.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

const QList<StatusField>& temperatureFields() {
    using F = StatusField;
    static const QList<StatusField> fields{F::T1_1, F::T1_2, F::T1Avg, F::T1_3, F::T2_1,  F::T2_2,
                                           F::T2Avg, F::T2_3, F::T2_4, F::T3_1, F::T3_2, F::T3Avg};
    return fields;
}

const std::array<StatusField, 3>& phaseVoltageFields() {
    static const std::array<StatusField, 3> fields{StatusField::VoltageA, StatusField::VoltageB, StatusField::VoltageC};
    return fields;
}

// Falls back to the DCS total voltage when the record has no battery voltage field.
double batteryVoltage(const StatusRecord& record) {
    if (record.has(StatusField::BatteryVoltage))
        return record.value(StatusField::BatteryVoltage);
    return record.value(StatusField::DcsTotalVoltage);
}

// Panel indicators are labelled "name, group". A text made only of digits, signs, dots, commas and
// spaces, such as "12,5", is replaced by the name, and so is an empty text.
QString alarmLabel(const ActiveAlarm& alarm) {
    if (alarm.indicator.startsWith(QLatin1String("panel.")))
        return alarm.name + QStringLiteral(", ") + alarm.group;
    static const QRegularExpression number(QStringLiteral("^[-+0-9.,\\s]*$"));
    if (alarm.text.isEmpty() || number.match(alarm.text).hasMatch())
        return alarm.name;
    return alarm.text;
}

const ControllerView* FleetView::find(qint32 id) const {
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &m_controllers[std::size_t(*it)];
}

// A new id gets a default view appended at the end of the vector. A block with the same time as
// the last one decoded is not decoded again.
const ControllerView& FleetView::update(const ControllerRow& row, const StoredBlock* block) {
    auto it = m_index.constFind(row.id);
    if (it == m_index.constEnd()) {
        it = m_index.insert(row.id, qsizetype(m_controllers.size()));
        m_controllers.emplace_back();
    }
    ControllerView& v = m_controllers[std::size_t(*it)];
    v.row = row;
    if (block && block->timeMs != v.blockTimeMs)
        decode(v, *block);
    return v;
}

void FleetView::decode(ControllerView& v, const StoredBlock& block) {
    v.blockTimeMs = block.timeMs;
    v.record = block.record;
    ++m_decoded;
    // Resetting from m_blank keeps values from the previous controller's decode out of this one.
    m_scratch = m_blank;
    DecodeContext context;
    context.crcDigits = true;
    context.now = QDateTime::fromMSecsSinceEpoch(block.timeMs);
    DecodirovanieUL(block.block, m_scratch, context);
    QList<quint32> states = statusIndicatorStates(m_scratch);
    // The list of indicators with their texts costs more than the decoding: it is made again only
    // when an indicator changed, or when alarms stand (their texts may show a value that moved).
    if (states == v.states && v.alarms.isEmpty())
        return;
    v.states = std::move(states);
    v.alarms.clear();
    for (const StatusIndicator& i : statusIndicators(m_scratch)) {
        if (i.level != IndicatorLevel::Alarm)
            continue;
        ActiveAlarm a{i.key, i.group, i.name, i.text, i.colour};
        // alarmsSeen is only ever appended to here, so it keeps the label an indicator had when it
        // first went into alarm.
        const bool seen = std::any_of(v.alarmsSeen.cbegin(), v.alarmsSeen.cend(),
                                      [&](const auto& s) { return s.first == a.indicator; });
        if (!seen)
            v.alarmsSeen.append({a.indicator, alarmLabel(a)});
        v.alarms.append(std::move(a));
    }
}

// Builds the new vector in the store's order. Controllers the store no longer returns are dropped,
// because only rows passed to the callback enter it. The extra 16 slots leave room for newly added
// controllers.
bool FleetView::refresh(Store& store) {
    std::vector<ControllerView> next;
    next.reserve(m_controllers.size() + 16);
    QHash<qint32, qsizetype> index;
    index.reserve(qsizetype(m_controllers.size()) + 16);
    const bool read = store.latestBlocks([&](const ControllerRow& row, const StoredBlock* block) {
        ControllerView v;
        const auto known = m_index.constFind(row.id);
        if (known != m_index.constEnd()) {
            // Taken over from the last refresh; decoded again only when a newer block came.
            v = std::move(m_controllers[std::size_t(*known)]);
        }
        v.row = row;
        if (block && block->timeMs != v.blockTimeMs)
            decode(v, *block);
        else if (!block) {
            v.blockTimeMs = 0;
            v.record = StatusRecord();
            v.alarms.clear();
            v.states.clear();
        }
        index.insert(row.id, qsizetype(next.size()));
        next.push_back(std::move(v));
        return true;
    });
    if (!read) {
        // What was moved out is lost; the next refresh decodes it again.
        m_controllers.clear();
        m_index.clear();
        return false;
    }
    m_controllers = std::move(next);
    m_index = std::move(index);
    m_refreshedAtMs = steadyMs();
    return true;
}

} // namespace zvk::fleet
