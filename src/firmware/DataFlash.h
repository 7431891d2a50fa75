#pragma once
// The controller's DataFlash chip and its loader: presence, erase, erase of the marking page, the
// write of both images frame by frame, the controller's check of what it holds, the jump into the
// loader, and the loader's reboot code. Every button is one operation in the usual frame; a click
// while another operation holds the line does nothing.

#include "firmware/DataFlashFrames.h"
#include "firmware/FirmwareImages.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zvk {

class LinkState;
class OperationUi;
class RequestEngine;

// What the firmware tab shows besides the progress window. Every hook may be left empty.
struct DataFlashHooks {
    std::function<void(const QString&)> setPresence;                 // the presence check's finding
    std::function<void(const QString&, const QString&)> setContents; // FLASH pages, EEPROM frames
    std::function<void(const QString&)> setRebootCode;               // the loader's reboot code
    std::function<void(int position, int maximum)> setProgressBar;   // frames written of all
    std::function<void(bool)> setAbortEnabled;                       // the write's Abort
    std::function<void(bool)> setLinkGroupsEnabled;                  // what starts or ends a call
    std::function<void(bool)> setImageControlsEnabled; // what changes an image: the two "Open",
                                                       // "Сгенерить", "Заменить"
    std::function<void()> writeEnded;                                // the end-of-write sound
};

// The count of a DataFlash write, the time so far and the time left, as the progress window shows
// them: "Записано фрэймов: 10 из 4000. Прошло: 3 с, осталось около 19 мин 57 с". Times are
// milliseconds since the write began. The time left follows the recent rate: the mean time of the
// last RecentFrames acknowledged frames, leaving out the slowest one, so a single retry stall does
// not multiply the estimate for the whole write while repeated ones still count.
class WriteEstimate {
public:
    static constexpr int RecentFrames = 50;
    explicit WriteEstimate(int total) : m_total(total) {}

    void acknowledged(qint64 atMs);
    int written() const { return m_written; }
    QString text(qint64 nowMs) const;
    // "45 с", "12 мин 30 с", "1 ч 05 мин".
    static QString duration(qint64 ms);

private:
    int m_total;
    int m_written = 0;
    qint64 m_last = 0;              // the latest acknowledgement, or the start
    QList<qint64> m_recent;         // the times of the last RecentFrames frames
};

class DataFlash {
public:
    DataFlash(LinkState& state, RequestEngine& engine, OperationUi& ui, const FlashImage& flash,
              const EepromImage& eeprom);

    void setHooks(DataFlashHooks hooks) { m_hooks = std::move(hooks); }
    // Stops the status poll once the controller is in its loader, which answers no status request.
    void setStatusPollStop(std::function<void()> stop) { m_stopStatusPoll = std::move(stop); }
    void setAppDir(const QString& appDir) { m_appDir = appDir; }
    const QString& appDir() const { return m_appDir; }

    // Each returns the outcome it showed, or nothing when it did not start (line in use, cancelled).
    std::optional<QString> checkPresence();  // the chip answers; also asked from the status tab
    std::optional<QString> eraseChip();      // the whole chip
    std::optional<QString> erasePageZero();  // the layout page only
    std::optional<QString> writeImages();    // the header and both images, frame by frame
    std::optional<QString> checkContents();  // the controller's count of what the chip holds
    std::optional<QString> enterLoader();    // restart the controller into its loader
    std::optional<QString> readRebootCode(); // the loader's code of its last reboot
    void abortWrite(); // ends a running write after its current frame

    // Read only by the write; set by Abort, cleared when a write starts.
    bool DataFlashAbort = false;
    // A write is running: the images must not change under it (it sends copies taken at its start,
    // and the window keeps the controls that change them off).
    bool writing() const { return m_writing; }

    static constexpr int Attempts = 5;
    static constexpr int FrameWaitS = 20;
    static constexpr int LinkCheckWaitS = 10;
    static constexpr int EraseWaitS = 30;
    static constexpr int Page0EraseWaitS = 10;
    static constexpr int CheckWaitS = 15;
    static constexpr int ReflashWaitS = 20;
    static constexpr int RebootCodeWaitS = 7;
    static constexpr int CheckPauseMs = 300;
    static constexpr int EstimateTickMs = 1000;

    // Shortens the pauses between tries of a frame (tests only; the tool never calls it).
    void setPauseScaleForTests(double scale) { m_pauseScale = scale; }
    // A fixed seed for the header frame's random bytes instead of the clock (tests only).
    void setHeaderSeedForTests(quint32 seed) { m_seed = seed; }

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
    // A pause between tries of a frame; false when Cancel or the close ended it.
    bool pause(int ms);
    // Cancel in the progress window during a write: asks, and on OK stops it as Abort does.
    bool confirmCancel();
    bool writeEnds() const;

    LinkState& m_state;
    RequestEngine& m_engine;
    OperationUi& m_ui;
    const FlashImage& m_flash;
    const EepromImage& m_eeprom;
    std::function<void()> m_stopStatusPoll;
    DataFlashHooks m_hooks;
    QString m_appDir;
    int m_attempts = 0;
    bool m_writing = false;
    double m_pauseScale = 1.0;
    std::optional<quint32> m_seed;
};

} // namespace zvk
