#pragma once
// The controller's DataFlash chip and its loader: presence, erase, erase of the marking page, the
// write of both images frame by frame, the controller's check of what it holds, the jump into the
// loader, and the loader's reboot code. Every button is one operation in the usual frame; a click
// while another operation holds the line does nothing.

#include "firmware/DataFlashFrames.h"
#include "firmware/FirmwareImages.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <optional>

namespace zvk {

class LinkState;
class OperationUi;
class RequestEngine;

// What the firmware tab shows besides the progress window. Every hook may be left empty.
struct DataFlashHooks {
    std::function<void(const QString&)> setPresence;                 // Label2 and Label74
    std::function<void(const QString&, const QString&)> setContents; // Label69, Label86
    std::function<void(const QString&)> setRebootCode;               // Label68
    std::function<void(int position, int maximum)> setProgressBar;   // ProgressBar1
    std::function<void(bool)> setAbortEnabled;                       // BitBtn69
    std::function<void(bool)> setLinkGroupsEnabled;                  // sGroupBox10, sGroupBox11
    std::function<void()> writeEnded;                                // the end-of-write sound
    std::function<void()> stopStatusPoll;                            // the controller is in its loader
};

class DataFlash {
public:
    DataFlash(LinkState& state, RequestEngine& engine, OperationUi& ui, const FlashImage& flash,
              const EepromImage& eeprom);

    void setHooks(DataFlashHooks hooks) { m_hooks = std::move(hooks); }
    void setAppDir(const QString& appDir) { m_appDir = appDir; }
    const QString& appDir() const { return m_appDir; }

    // Each returns the outcome it showed, or nothing when it did not start (line in use, cancelled).
    std::optional<QString> BitBtn56Click();  // presence, also BitBtn3
    std::optional<QString> BitBtn57Click();  // erase the chip
    std::optional<QString> BitBtn39Click();  // erase page 0
    std::optional<QString> BitBtn53Click();  // write both images
    std::optional<QString> BitBtn55Click();  // the controller's check of the contents
    std::optional<QString> sBitBtn21Click(); // into the loader
    std::optional<QString> BitBtn60Click();  // the loader's reboot code
    void BitBtn69Click();                    // "  Abort"

    // Read only by the write; set by Abort, cleared when a write starts.
    bool DataFlashAbort = false;

    static constexpr int Attempts = 5;
    static constexpr int FrameWaitS = 20;
    static constexpr int LinkCheckWaitS = 10;
    static constexpr int EraseWaitS = 30;
    static constexpr int Page0EraseWaitS = 10;
    static constexpr int CheckWaitS = 15;
    static constexpr int ReflashWaitS = 20;
    static constexpr int RebootCodeWaitS = 7;
    static constexpr int CheckPauseMs = 300;

    // Shortens the pauses between tries of a frame (tests only; the tool never calls it).
    void setPauseScaleForTests(double scale) { m_pauseScale = scale; }
    // A fixed seed for the header frame's random bytes instead of the clock (tests only).
    void setHeaderSeedForTests(quint32 seed) { m_seed = seed; }

    // Frames written of frames in all, elapsed and expected remaining time, as the progress window
    // shows it.
    static QString EstimateText(int written, int total, qint64 elapsedMs);

private:
    // Sends command, waits for a line beginning expected, and turns the result into the outcome:
    // decide() for the expected reply, else the wrong line or silence.
    std::optional<QString> simple(const QString& start, const QByteArray& command, const QByteArray& expected,
                                  int waitS, const QString& silence,
                                  const std::function<QString(const QByteArray&)>& decide,
                                  const std::function<void()>& beforeSend = {}, int pauseMs = 0);
    // One frame, up to Attempts sends. False when the write must end.
    enum class FrameResult { Acknowledged, Failed, Ended };
    FrameResult writeFrame(const FrameStep& step, const QByteArray& request, QString& last);
    void pause(int ms);

    LinkState& m_state;
    RequestEngine& m_engine;
    OperationUi& m_ui;
    const FlashImage& m_flash;
    const EepromImage& m_eeprom;
    DataFlashHooks m_hooks;
    QString m_appDir;
    int m_attempts = 0;
    double m_pauseScale = 1.0;
    std::optional<quint32> m_seed;
};

} // namespace zvk
