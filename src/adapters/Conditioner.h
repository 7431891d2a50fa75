#pragma once
// The operations of the air conditioner's adapter (tabs "Condition-1" and "Condition-2") and of the
// controller's group "CONDISH". Every decoded block is rendered by the tab and appended to the log
// "LOG/log_condey.csv"; a log that cannot be written never stops a poll.

#include "adapters/AdapterBus.h"
#include "adapters/AdapterDecoders.h"
#include "adapters/ConditionerSettings.h"
#include "link/RecordLog.h"

#include <QDateTime>
#include <functional>
#include <optional>

namespace zvk {

class Conditioner {
public:
    using Renderer = std::function<void(const ConditionView&)>;
    using Clock = std::function<QDateTime()>;

    explicit Conditioner(AdapterBus& bus);
    void setRenderer(Renderer renderer) { m_render = std::move(renderer); }
    void setAppDir(const QString& appDir) { m_log.setAppDir(appDir); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    const RecordLog& log() const { return m_log; }
    RecordLog& log() { return m_log; }

    // ObnovSG14: the block rendered and logged. The failure text when it does not decode; on success
    // success, followed by the log's failure text the first time a line is lost.
    StepOutcome decode(const QByteArray& line, const QString& success);

    // "   Опросить" (sBitBtn40, sBitBtn53), and the same after a status poll's tick.
    std::optional<StepOutcome> poll(AdapterBus::Trigger trigger = AdapterBus::Trigger::Operator);
    // sBitBtn39.
    std::optional<StepOutcome> registerRom(const QString& field, int slot);
    // "   Тестовый режим" (sBitBtn74).
    std::optional<StepOutcome> testMode();
    // Ctrl and the left button on the schematic: every data byte 0xFF, decoded as a block.
    void displayTest();

    // A write button of the tab "Condition-2" with its fields' texts.
    std::optional<StepOutcome> writeSetting(const QString& button, const FieldValues& values);
    // sBitBtn61: register 57, the RTO-2 times.
    struct Rto2Result {
        StepOutcome outcome;
        std::optional<Rto2Times> times;
    };
    std::optional<Rto2Result> readRto2();

    // sBitBtn56, sBitBtn57: the controller's group "CONDISH".
    struct CondishResult {
        QString outcome;
        std::optional<CondishView> view;
    };
    std::optional<CondishResult> readCondish();
    std::optional<QString> writeCondish(const QString& edit62, const QString& edit63);

    static constexpr int CondishWaitS = 5;

private:
    AdapterBus& m_bus;
    Renderer m_render;
    Clock m_clock;
    RecordLog m_log;
};

} // namespace zvk
