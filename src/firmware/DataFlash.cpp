/*
 * Drives the controller's DataFlash operations and its loader from the firmware tab. Most buttons
 * go through simple(): one command, a wait for a reply with a known prefix, and an outcome built
 * from that reply, all inside an OperationFrame. Hooks empty a label before the send and fill it
 * from the reply. writeImages() copies both images, plans the frames and sends them one by one
 * through writeFrame(), which retries with pauses. A RunScope switches off controls and installs
 * the cancel check for the length of the run. DataFlashAbort, a lost link or an engine shutdown
 * ends a write between steps, and WriteEstimate turns the acknowledgements into the progress text.
 */
#include "firmware/DataFlash.h"

#include "link/LinkState.h"
#include "link/OperationFrame.h"
#include "link/OperationUi.h"
#include "link/Outcome.h"
#include "link/RequestEngine.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace zvk {

namespace {
// Every DataFlashHooks member may be empty, so each hook goes through this check instead of being
// called directly.
template <class F, class... A> void call(const F& hook, A&&... args) {
    if (hook)
        hook(std::forward<A>(args)...);
}

// Pads to two digits with zeros, for example 5 gives "05".
QString twoDigits(qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}
} // namespace

// Rounds to the nearest second and treats a negative time as 0. For example, 3723500 ms rounds to
// 3724 s, which is 1 h and 62 min in total, shown as "1 ч 02 мин". Seconds are dropped once the
// time reaches an hour.
QString WriteEstimate::duration(qint64 ms) {
    const qint64 s = std::max<qint64>(0, (ms + 500) / 1000);
    if (s < 60)
        return QStringLiteral("%1 с").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 мин %2 с").arg(s / 60).arg(twoDigits(s % 60));
    return QStringLiteral("%1 ч %2 мин").arg(s / 3600).arg(twoDigits(s / 60 % 60));
}

// Stores the time since the previous acknowledgement, or since the start for the first frame, in a
// window of at most RecentFrames entries; the oldest entry is dropped.
void WriteEstimate::acknowledged(qint64 atMs) {
    m_recent.append(atMs - m_last);
    if (m_recent.size() > RecentFrames)
        m_recent.removeFirst();
    m_last = atMs;
    ++m_written;
}

QString WriteEstimate::text(qint64 nowMs) const {
    QString text =
        QStringLiteral("Записано фрэймов: %1 из %2. Прошло: %3").arg(m_written).arg(m_total).arg(duration(nowMs));
    // Before the first acknowledgement there is no rate to use, and after the last frame nothing
    // is left, so only the count and the time so far are shown.
    if (m_written == 0 || m_written >= m_total)
        return text;
    qint64 sum = 0;
    for (const qint64 t : m_recent)
        sum += t;
    qsizetype counted = m_recent.size();
    // A single sample is used as it is. For example, with the window {100, 100, 4000} the 4000 is
    // dropped, giving 100 ms per frame; with 3 of 4000 frames written, 3997 × 100 ms is 399700 ms,
    // which rounds to 400 s and shows as "6 мин 40 с".
    if (counted > 1) {
        sum -= *std::max_element(m_recent.cbegin(), m_recent.cend());
        --counted;
    }
    const double perFrame = double(sum) / double(counted);
    const auto left = qint64(std::llround(perFrame * (m_total - m_written)));
    return text + QStringLiteral(", осталось около %1").arg(duration(left));
}

DataFlash::DataFlash(LinkState& state, RequestEngine& engine, OperationUi& ui, const FlashImage& flash,
                     const EepromImage& eeprom)
    : m_state(state), m_engine(engine), m_ui(ui), m_flash(flash), m_eeprom(eeprom) {}

// Nothing is shown when the line is busy. Otherwise beforeSend runs inside the frame before the
// command is sent. decide() sees the matched line, and any other result becomes the engine's text
// for that result, with silence as the fallback.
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
    // The optional delay runs while the frame is still open, before the outcome is reported.
    if (pauseMs > 0)
        m_engine.Delay(pauseMs);
    frame.finish(outcome);
    return outcome;
}

std::optional<QString> DataFlash::checkPresence() {
    // The finding is emptied before the send, so a failed check leaves no earlier finding on show.
    return simple(
        DataFlashText::Presence, "ZVK+DFI?", "DFI=", RequestEngine::ReplyTimeout, Outcome::NoReply,
        [this](const QByteArray& line) {
            const QString outcome = DfiOutcome(line);
            call(m_hooks.setPresence, outcome);
            return outcome;
        },
        [this] { call(m_hooks.setPresence, QString()); });
}

std::optional<QString> DataFlash::eraseChip() {
    // The busy line is checked before the dialog, so a busy line brings no question. simple()
    // checks again, because the line may be taken while the dialog is open.
    if (m_engine.lineInUse() || !m_ui.confirmWarning(DataFlashText::EraseConfirm))
        return std::nullopt;
    return simple(DataFlashText::Erasing, "ZVK+DFC?", "ZVKOK", EraseWaitS, Outcome::NoReply,
                  [](const QByteArray&) { return DataFlashText::Erased; });
}

std::optional<QString> DataFlash::erasePageZero() {
    if (m_engine.lineInUse() || !m_ui.confirmWarning(DataFlashText::Page0Confirm))
        return std::nullopt;
    return simple(DataFlashText::Page0Erasing, "ZVK+DF0PC?", "ZVKOK", Page0EraseWaitS, Outcome::NoReply,
                  [](const QByteArray&) { return DataFlashText::Page0Erased; });
}

std::optional<QString> DataFlash::checkContents() {
    // Both content labels are emptied before the send and then filled from the decoded reply;
    // CheckPauseMs is waited before the outcome is shown.
    return simple(
        DataFlashText::Checking, "ZVK+DFV?", "DFV=", CheckWaitS, Outcome::NoAck,
        [this](const QByteArray& line) {
            const DfvView view = DecodeDfv(line);
            call(m_hooks.setContents, view.label69, view.label86);
            return view.outcome;
        },
        [this] { call(m_hooks.setContents, QString(), QString()); }, CheckPauseMs);
}

std::optional<QString> DataFlash::enterLoader() {
    if (m_engine.lineInUse() || !m_ui.confirmWarning(DataFlashText::ReflashConfirm))
        return std::nullopt;
    return simple(DataFlashText::Reflashing, "ZVK+JampToBootLoader", "Refresh firmware start ...",
                  ReflashWaitS, Outcome::NoAck, [this](const QByteArray&) {
                      // The controller now runs its loader, which answers no status request.
                      call(m_stopStatusPoll);
                      return DataFlashText::CommandDone;
                  });
}

std::optional<QString> DataFlash::readRebootCode() {
    return simple(
        DataFlashText::RebootChecking, "ZVK+RLMORVEX?", "RLMORVEX=", RebootCodeWaitS, Outcome::NoAck,
        [this](const QByteArray& line) {
            const std::optional<QString> code = RebootCode(line);
            // A reply that RebootCode cannot read gives BadLength, and the label stays empty from
            // the earlier clear.
            if (!code)
                return Outcome::BadLength;
            call(m_hooks.setRebootCode, QStringLiteral("Код: ") + *code);
            return QStringLiteral(" Код перезагрузки Morvexa: ") + *code;
        },
        [this] { call(m_hooks.setRebootCode, QString()); });
}

// The flag takes effect at the next writeEnds() check, after the current wait or pause. Abort is
// switched off so it is not pressed twice.
void DataFlash::abortWrite() {
    DataFlashAbort = true;
    call(m_hooks.setAbortEnabled, false);
}

// Pauses are scaled by m_pauseScale and rounded; false means the engine's pause was ended by
// Cancel or the close.
bool DataFlash::pause(int ms) {
    return m_engine.Pause(int(std::lround(ms * m_pauseScale)));
}

bool DataFlash::writeEnds() const {
    return DataFlashAbort || !m_state.LinkUp() || m_engine.isShutDown();
}

// This is installed as the engine's cancel check only while a write runs. It returns true only
// when the engineer confirms, after Abort has been set.
bool DataFlash::confirmCancel() {
    if (!m_ui.confirmWarning(DataFlashText::CancelConfirm))
        return false;
    abortWrite();
    return true;
}

// m_attempts counts failed sends of the current frame. It is reset on an acknowledgement and when
// a write starts, so each frame gets up to Attempts sends. last receives the latest failure text.
DataFlash::FrameResult DataFlash::writeFrame(const FrameStep& step, const QByteArray& request,
                                             QString& last) {
    const bool header = step.kind == FrameStep::Kind::Header;
    for (;;) {
        m_ui.addProgress(ProgressLine(step));
        const int result = m_engine.Ozidanie(request, "ZVKOK", TermCRLF, Match::Prefix, FrameWaitS);
        // The end conditions are checked even after a match, so an Abort or a lost link during the
        // wait wins over the acknowledgement.
        if (writeEnds())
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
        // Cancel, the close, Abort and a lost link end the pauses and the link check; after them
        // nothing more is sent.
        m_engine.sendByte('\r');
        // After the first carriage return, a FLASH frame waits 2000 ms and any other frame waits
        // 1000 ms; after the second, every frame waits 2000 ms. All pauses are scaled.
        if (!pause(step.kind == FrameStep::Kind::Flash ? 2000 : 1000) || writeEnds())
            return FrameResult::Ended;
        m_engine.sendByte('\r');
        if (!pause(2000) || writeEnds())
            return FrameResult::Ended;
        // Only when the third failure in a row is silence is a link check exchanged. Its result is
        // ignored; only the end conditions are checked after it.
        if (result == RequestEngine::NoLine && m_attempts == 3) {
            m_engine.Ozidanie("AR**V", "W**V", TermCRLF, Match::Prefix, LinkCheckWaitS);
            if (writeEnds())
                return FrameResult::Ended;
        }
    }
}

// The write is refused on a busy line, a lost link or a running write. The frame key from the
// application directory must load, or its error is shown. After the confirmation the line and
// m_writing are checked again, since another operation may have started while the dialog was open.
std::optional<QString> DataFlash::writeImages() {
    if (m_engine.lineInUse() || !m_state.LinkUp() || m_writing)
        return std::nullopt;
    const FrameKey::Loaded key = FrameKey::load(m_appDir);
    if (!key.valid()) {
        m_ui.errorBox(key.error);
        return std::nullopt;
    }
    if (!m_ui.confirmWarning(DataFlashText::WriteConfirm) || m_engine.lineInUse() || m_writing)
        return std::nullopt;

    // The images as they are now, sizes and bytes: the header and every frame come from these, so
    // the chip never holds two images whatever happens to the loaded ones meanwhile. (The bytes are
    // shared until one side changes.)
    const FlashImage flash = m_flash;
    const EepromImage eeprom = m_eeprom;

    // What the write switches off for its run, switched on again on every way out of it.
    struct RunScope {
        DataFlash& d;
        explicit RunScope(DataFlash& dataFlash) : d(dataFlash) {
            d.m_writing = true;
            d.m_attempts = 0;
            d.DataFlashAbort = false;
            call(d.m_hooks.setAbortEnabled, true);
            call(d.m_hooks.setLinkGroupsEnabled, false);
            call(d.m_hooks.setImageControlsEnabled, false);
            // The check refers to this scope, and the destructor removes it before the scope is
            // gone.
            d.m_engine.setCancelCheck([this] { return d.confirmCancel(); });
        }
        ~RunScope() {
            d.m_engine.setCancelCheck({});
            call(d.m_hooks.setImageControlsEnabled, true);
            call(d.m_hooks.setAbortEnabled, true);
            call(d.m_hooks.setLinkGroupsEnabled, true);
            d.m_writing = false;
        }
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;
    };

    // The plan is built from the page counts of the copies, so the header and the frames agree.
    const FramePlan plan(flash.dataFlashPages(), eeprom.dataFlashPages());
    QString last;
    {
        const RunScope run(*this);
        OperationFrame frame(m_engine, m_ui, DataFlashText::WritingFlash);
        frame.progress(QString());
        call(m_hooks.setProgressBar, 0, plan.size());
        // The test seed is used when set; otherwise the seed is the current epoch milliseconds.
        QRandomGenerator random(m_seed.value_or(quint32(QDateTime::currentMSecsSinceEpoch())));
        // The header is built once from both images' N(), the key and the random bytes, and is
        // passed to StepFrame for every step.
        const QByteArray header = HeaderFrame(quint32(flash.N()), quint32(eeprom.N()), key.key, random);
        QElapsedTimer clock;
        clock.start();
        WriteEstimate estimate(plan.size());
        const auto showEstimate = [&] { m_ui.setEstimate(estimate.text(clock.elapsed())); };
        showEstimate();
        // The time so far goes on while a frame waits or is retried.
        QTimer tick;
        tick.setInterval(EstimateTickMs);
        QObject::connect(&tick, &QTimer::timeout, showEstimate);
        tick.start();
        // 0 after the loop means every frame was acknowledged. For example, a write that stops on
        // the third frame leaves 3 here.
        int reached = 0; // the frame on the line when the write ended early, from 1
        for (int i = 0; i < plan.size(); ++i) {
            const FrameStep step = plan.at(i);
            // The EEPROM heading is printed once, before the first frame of the first EEPROM page.
            if (step.kind == FrameStep::Kind::Eeprom && step.imagePage == 0 && step.frame == 0) {
                frame.progress(QString());
                frame.progress(DataFlashText::WritingEeprom);
                frame.progress(QString());
            }
            if (step.kind != FrameStep::Kind::Header && step.frame == 0)
                frame.progress(QString());
            const QByteArray request =
                FrameRequest(step.frame, step.page, StepFrame(step, flash, eeprom, key.key, header));
            const FrameResult result = writeFrame(step, request, last);
            if (result != FrameResult::Acknowledged) {
                // An Ended result caused neither by Abort nor by a shutdown can only be a lost
                // link. A Failed result, where the attempts ran out, adds no such line.
                if (result == FrameResult::Ended && !DataFlashAbort && !m_engine.isShutDown())
                    frame.progress(DataFlashText::LinkLost);
                reached = i + 1;
                break;
            }
            // Only acknowledged frames feed the estimate and the progress bar.
            estimate.acknowledged(clock.elapsed());
            call(m_hooks.setProgressBar, i + 1, plan.size());
            showEstimate();
        }
        // The timer stops before the estimate is cleared, so a later tick cannot show it again.
        tick.stop();
        if (reached == 0) {
            frame.progress(QString());
            last = DataFlashText::Written;
        } else {
            // However it ended, the engineer learns where, and that the chip's image is not whole.
            last = DataFlashText::Interrupted(reached, plan.size());
        }
        frame.report(last);
        m_ui.setEstimate(QString());
        frame.close();
    }
    // This runs after the scope has closed, with the controls on again; the bar goes back to empty
    // whatever the result.
    call(m_hooks.setProgressBar, 0, plan.size());
    // No end-of-write sound for a tool that is closing.
    if (!m_engine.isShutDown())
        call(m_hooks.writeEnded);
    // The result is the written text, or the interruption text giving the frame reached and the
    // total.
    return last;
}

} // namespace zvk
