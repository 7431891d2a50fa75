#include "firmware/DataFlash.h"

#include "link/LinkState.h"
#include "link/OperationFrame.h"
#include "link/OperationUi.h"
#include "link/Outcome.h"
#include "link/RequestEngine.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <cmath>

namespace zvk {

namespace {
template <class F, class... A> void call(const F& hook, A&&... args) {
    if (hook)
        hook(std::forward<A>(args)...);
}

QString minutes(qint64 ms) {
    const qint64 s = (ms + 500) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

DataFlash::DataFlash(LinkState& state, RequestEngine& engine, OperationUi& ui, const FlashImage& flash,
                     const EepromImage& eeprom)
    : m_state(state), m_engine(engine), m_ui(ui), m_flash(flash), m_eeprom(eeprom) {}

std::optional<QString> DataFlash::simple(const QString& start, const QByteArray& command,
                                         const QByteArray& expected, int waitS, const QString& silence,
                                         const std::function<QString(const QByteArray&)>& decide,
                                         const std::function<void()>& beforeSend, int pauseMs) {
    if (m_engine.lineInUse())
        return std::nullopt;
    OperationFrame frame(m_engine, m_ui, start);
    if (beforeSend)
        beforeSend();
    const int result = m_engine.Ozidanie(command, expected, TermCRLF, Match::Prefix, waitS);
    const QString outcome =
        result == RequestEngine::Matched ? decide(m_engine.LastLine) : m_engine.unmatched(result, silence);
    if (pauseMs > 0)
        m_engine.Delay(pauseMs);
    frame.finish(outcome);
    return outcome;
}

std::optional<QString> DataFlash::BitBtn56Click() {
    return simple(
        DataFlashText::Presence, "ZVK+DFI?", "DFI=", RequestEngine::ReplyTimeout, Outcome::NoReply,
        [this](const QByteArray& line) {
            const QString outcome = DfiOutcome(line);
            call(m_hooks.setPresence, outcome);
            return outcome;
        },
        [this] { call(m_hooks.setPresence, QString()); });
}

std::optional<QString> DataFlash::BitBtn57Click() {
    if (m_engine.lineInUse() || !m_ui.confirmWarning(DataFlashText::EraseConfirm))
        return std::nullopt;
    return simple(DataFlashText::Erasing, "ZVK+DFC?", "ZVKOK", EraseWaitS, Outcome::NoReply,
                  [](const QByteArray&) { return DataFlashText::Erased; });
}

std::optional<QString> DataFlash::BitBtn39Click() {
    if (m_engine.lineInUse() || !m_ui.confirmWarning(DataFlashText::Page0Confirm))
        return std::nullopt;
    return simple(DataFlashText::Page0Erasing, "ZVK+DF0PC?", "ZVKOK", Page0EraseWaitS, Outcome::NoReply,
                  [](const QByteArray&) { return DataFlashText::Page0Erased; });
}

std::optional<QString> DataFlash::BitBtn55Click() {
    return simple(
        DataFlashText::Checking, "ZVK+DFV?", "DFV=", CheckWaitS, Outcome::NoAck,
        [this](const QByteArray& line) {
            const DfvView view = DecodeDfv(line);
            call(m_hooks.setContents, view.label69, view.label86);
            return view.outcome;
        },
        [this] { call(m_hooks.setContents, QString(), QString()); }, CheckPauseMs);
}

std::optional<QString> DataFlash::sBitBtn21Click() {
    if (m_engine.lineInUse() || !m_ui.confirmWarning(DataFlashText::ReflashConfirm))
        return std::nullopt;
    return simple(DataFlashText::Reflashing, "ZVK+JampToBootLoader", "Refresh firmware start ...",
                  ReflashWaitS, Outcome::NoAck, [this](const QByteArray&) {
                      // The controller now runs its loader, which answers no status request.
                      call(m_hooks.stopStatusPoll);
                      return DataFlashText::CommandDone;
                  });
}

std::optional<QString> DataFlash::BitBtn60Click() {
    return simple(
        DataFlashText::RebootChecking, "ZVK+RLMORVEX?", "RLMORVEX=", RebootCodeWaitS, Outcome::NoAck,
        [this](const QByteArray& line) {
            const std::optional<QString> code = RebootCode(line);
            if (!code)
                return Outcome::BadLength;
            call(m_hooks.setRebootCode, QStringLiteral("Код: ") + *code);
            return QStringLiteral(" Код перезагрузки Morvexa: ") + *code;
        },
        [this] { call(m_hooks.setRebootCode, QString()); });
}

void DataFlash::BitBtn69Click() {
    DataFlashAbort = true;
    call(m_hooks.setAbortEnabled, false);
}

void DataFlash::pause(int ms) {
    m_engine.Delay(int(std::lround(ms * m_pauseScale)));
}

QString DataFlash::EstimateText(int written, int total, qint64 elapsedMs) {
    QString text = QStringLiteral("Записано фрэймов: %1 из %2. Прошло: %3")
                       .arg(written)
                       .arg(total)
                       .arg(minutes(elapsedMs));
    if (written > 0 && written < total) {
        const qint64 left = qint64(double(elapsedMs) / written * (total - written));
        text += QStringLiteral(", осталось около %1").arg(minutes(left));
    }
    return text;
}

DataFlash::FrameResult DataFlash::writeFrame(const FrameStep& step, const QByteArray& request,
                                             QString& last) {
    const bool header = step.kind == FrameStep::Kind::Header;
    for (;;) {
        m_ui.addProgress(ProgressLine(step));
        const int result = m_engine.Ozidanie(request, "ZVKOK", TermCRLF, Match::Prefix, FrameWaitS);
        if (DataFlashAbort || !m_state.LinkUp())
            return FrameResult::Ended;
        if (result == RequestEngine::Matched) {
            m_attempts = 0;
            return FrameResult::Acknowledged;
        }
        last = m_engine.unmatched(result, Outcome::NoAck);
        m_ui.addProgress(last);
        m_ui.setStatusPanel(1, last);
        if (++m_attempts >= Attempts)
            return FrameResult::Failed;
        if (header)
            continue; // the header frame is sent again at once
        // Two carriage returns end whatever half line the controller may hold; then the same frame.
        m_engine.SenByte('\r');
        pause(step.kind == FrameStep::Kind::Flash ? 2000 : 1000);
        m_engine.SenByte('\r');
        pause(2000);
        if (result == RequestEngine::NoLine && m_attempts == 3)
            m_engine.Ozidanie("AR**V", "W**V", TermCRLF, Match::Prefix, LinkCheckWaitS);
    }
}

std::optional<QString> DataFlash::BitBtn53Click() {
    if (m_engine.lineInUse() || !m_state.LinkUp())
        return std::nullopt;
    const FrameKey::Loaded key = FrameKey::load(m_appDir);
    if (!key.valid()) {
        m_ui.errorBox(key.error);
        return std::nullopt;
    }
    if (!m_ui.confirmWarning(DataFlashText::WriteConfirm) || m_engine.lineInUse())
        return std::nullopt;

    m_attempts = 0;
    DataFlashAbort = false;
    call(m_hooks.setAbortEnabled, true);
    call(m_hooks.setLinkGroupsEnabled, false);
    const FramePlan plan(m_flash.dataFlashPages(), m_eeprom.dataFlashPages());
    QString last;
    {
        OperationFrame frame(m_engine, m_ui, DataFlashText::WritingFlash);
        frame.progress(QString());
        call(m_hooks.setProgressBar, 0, plan.size());
        QRandomGenerator random(m_seed.value_or(quint32(QDateTime::currentMSecsSinceEpoch())));
        const QByteArray header = HeaderFrame(quint32(m_flash.N()), quint32(m_eeprom.N()), key.key, random);
        QElapsedTimer clock;
        clock.start();
        m_ui.setEstimate(EstimateText(0, plan.size(), 0));
        bool complete = true;
        for (int i = 0; i < plan.size(); ++i) {
            const FrameStep step = plan.at(i);
            if (step.kind == FrameStep::Kind::Eeprom && step.imagePage == 0 && step.frame == 0) {
                frame.progress(QString());
                frame.progress(DataFlashText::WritingEeprom);
                frame.progress(QString());
            }
            if (step.kind != FrameStep::Kind::Header && step.frame == 0)
                frame.progress(QString());
            const QByteArray request =
                FrameRequest(step.frame, step.page, StepFrame(step, m_flash, m_eeprom, key.key, header));
            const FrameResult result = writeFrame(step, request, last);
            if (result != FrameResult::Acknowledged) {
                if (result == FrameResult::Ended && !DataFlashAbort)
                    last = DataFlashText::LinkLost;
                complete = false;
                break;
            }
            call(m_hooks.setProgressBar, i + 1, plan.size());
            m_ui.setEstimate(EstimateText(i + 1, plan.size(), clock.elapsed()));
        }
        if (complete) {
            frame.progress(QString());
            last = DataFlashText::Written;
        }
        if (!last.isEmpty())
            frame.report(last);
        m_ui.setEstimate(QString());
        frame.close();
    }
    call(m_hooks.setProgressBar, 0, plan.size());
    call(m_hooks.setAbortEnabled, true);
    call(m_hooks.setLinkGroupsEnabled, true);
    call(m_hooks.writeEnded);
    return last;
}

} // namespace zvk
