#pragma once
// Register access to the Modbus adapters on the controller's own bus. The tool never talks to an
// adapter itself: it asks the controller to read a block of an adapter's registers ("MBADRW") or to
// write one register ("MBADWW"). Every adapter operation runs in one frame: its validation first
// (done by the caller), the link guard, the progress window with its title, the steps, the outcome,
// a pause after a write (and after a failed read), the window closed and Busy lowered.

#include "link/Outcome.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace zvk {

class LinkState;
class OperationUi;
class RequestEngine;

enum class AdapterOutcome { Ok, WrongReply, NoReply, CrcError, AdapterError };

namespace AdapterText {
inline const QString Reading = QStringLiteral(" Опрос удалённого адаптера...");
inline const QString Writing = QStringLiteral(" Запись ...");
inline const QString Checking = QStringLiteral(" Проверка записанного ...");
inline const QString& ReadOk = Outcome::ValuesRead;
inline const QString WriteOk = QStringLiteral(" Значения успешно записаны!");
inline const QString CheckFailed = QStringLiteral(" Проблемы с проверкой записанного...!");
inline const QString AdapterFailed = QStringLiteral(" Ошибка: невозможно опросить адаптер!");
} // namespace AdapterText

// Waits in seconds; 0 stands for the ordinary reply wait (RequestEngine::ReplyTimeout).
inline constexpr int ReplyWait = 0;

// One register write: the register and its two bytes (each taken as its low 8 bits).
struct RegisterWrite {
    int reg = 0;
    int hi = 0;
    int lo = 0;
    int waitS = ReplyWait;
};

// A block read of an adapter.
struct BlockRead {
    int start = 0;
    int count = 0;
    int waitS = ReplyWait;
};

// The adapter reads the tool knows (registers from start, count of them).
namespace AdapterReads {
inline constexpr BlockRead Tq5M{0x00, 0x2F, ReplyWait};        // TQ7710-5M, registers 0..46
inline constexpr BlockRead Tq5M2{0x00, 0x24, ReplyWait};       // TQ7710-5M2, registers 0..35
inline constexpr BlockRead Conditioner{0x00, 0x39, ReplyWait}; // air conditioner, 0..56
inline constexpr BlockRead ConditionerRto2{0x39, 0x01, 7};     // air conditioner, 57: RTO-2 times
} // namespace AdapterReads

inline constexpr int ConditionerSlave = 38;

struct AdapterReply {
    AdapterOutcome outcome = AdapterOutcome::NoReply;
    QString message; // the outcome text of a failure
    QByteArray line; // the reply line of a successful read
    bool ok() const { return outcome == AdapterOutcome::Ok; }
};

// The result of a step sequence: its final message, and whether it succeeded.
struct StepOutcome {
    QString message;
    bool ok = false;
};

class AdapterBus {
public:
    AdapterBus(LinkState& state, RequestEngine& engine, OperationUi& ui);

    static QByteArray readRequest(int slave, const BlockRead& read);
    static QByteArray writeRequest(int slave, const RegisterWrite& write);

    AdapterReply ReadAdapterBlock(int slave, const BlockRead& read);
    AdapterReply WriteAdapterRegister(int slave, const RegisterWrite& write);

    enum class Kind { Read, Write };
    // Who starts an operation: the engineer (refused while the line is in use), or the status poll's
    // tick, which holds the line itself and hands it on.
    enum class Trigger { Operator, StatusTick };

    // The engineer's request while another operation holds the line does nothing: asked before any
    // validation.
    bool lineFree() const;
    // The frame around steps. No result when the guard refused (nothing shown, nothing sent).
    std::optional<StepOutcome> AdapterOperation(Kind kind, const std::function<StepOutcome()>& steps,
                                                Trigger trigger = Trigger::Operator);

    // Writes in order, 100 ms after each acknowledged one; the first failure ends the sequence with
    // its message. Success: WriteOk.
    StepOutcome writeSequence(int slave, const QList<RegisterWrite>& writes);
    // The writes as a sequence with 500 ms after the last, then " Проверка записанного ..." and a read
    // of the block; check() gets the line and returns the outcome message (WriteOk, CheckFailed, or
    // the decoder's failure).
    StepOutcome writeAndCheck(int slave, const QList<RegisterWrite>& writes, const BlockRead& read,
                              const std::function<StepOutcome(const QByteArray& line)>& check);

    OperationUi& ui() { return m_ui; }
    RequestEngine& engine() { return m_engine; }
    LinkState& state() { return m_state; }

    static constexpr int PauseAfterWriteMs = 100;
    static constexpr int PauseBeforeCheckMs = 500;
    static constexpr int PauseAtEndMs = 2000;

private:
    StepOutcome writeAll(int slave, const QList<RegisterWrite>& writes, int lastPauseMs);

    LinkState& m_state;
    RequestEngine& m_engine;
    OperationUi& m_ui;
};

} // namespace zvk
