#pragma once
// What the DataFlash write sends, computed from the two images and the loader's frame key: the
// order of frames, each frame's 64 bytes, its request line, its progress line; and the replies of
// the other DataFlash requests.

#include "firmware/FirmwareImages.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <optional>

namespace zvk {

// The 64-byte key the controller's loader combines every frame with. It comes with the loader, as
// the file INI/FrameKey.bin below the tool's folder; the tool holds no key of its own.
namespace FrameKey {
inline constexpr int Size = 64;
inline const QString RelativePath = QStringLiteral("INI/FrameKey.bin");
QString path(const QString& appDir);
struct Loaded {
    QByteArray key; // Size bytes when valid
    QString error;  // why not, naming the file
    bool valid() const { return key.size() == Size; }
};
Loaded load(const QString& appDir);
// The first 8 hexadecimal digits of the key's SHA-256, as sha256sum prints them: compared with the
// loader's papers before a write of ten minutes.
QString fingerprint(const QByteArray& key);
} // namespace FrameKey

// One frame of the write, in sending order.
struct FrameStep {
    enum class Kind { Header, Flash, Eeprom };
    Kind kind = Kind::Header;
    int page = 0;      // DataFlash page
    int frame = 0;     // frame in the page, 0 to 7
    int imagePage = 0; // page within its image, from 0
    int imageFrame() const { return imagePage * DataFlashLayout::FramesPerPage + frame; }
};

// Page 0 frame 0, then pages 1 to DF, then 505 to 504+DE, 8 frames each: 1 + 8 × (DF + DE) steps.
class FramePlan {
public:
    FramePlan(int flashPages, int eepromPages) : m_flashPages(flashPages), m_eepromPages(eepromPages) {}
    int size() const { return 1 + DataFlashLayout::FramesPerPage * (m_flashPages + m_eepromPages); }
    FrameStep at(int i) const;

private:
    int m_flashPages;
    int m_eepromPages;
};

// The header frame: random bytes, with the FLASH byte count in bytes 20 to 23 and the low 16 bits of
// the EEPROM byte count in 45 and 46 (most significant first), those six combined with the key.
QByteArray HeaderFrame(quint32 flashBytes, quint32 eepromBytes, const QByteArray& key,
                       QRandomGenerator& random);
// Data frame g of an image: its bytes 64g to 64g+63 combined with the key while g is below the image's
// frame count, else 64 bytes of 0xFF as they are.
QByteArray DataFrame(const FirmwareImage& image, int g, const QByteArray& key);
// The frame of a step.
QByteArray StepFrame(const FrameStep& step, const FlashImage& flash, const EepromImage& eeprom,
                     const QByteArray& key, const QByteArray& header);

// "ZVK+DFP=" frame page(3 hex) data(128 hex) CRC: 144 characters.
QByteArray FrameRequest(int frameInPage, int page, const QByteArray& frame);
// " Запись: Page 0, frame 0", " Запись: Page 1 (1), frame 1", " Запись: Page 1 (505), frame 3".
QString ProgressLine(const FrameStep& step);

namespace DataFlashText {
inline const QString Presence = QStringLiteral(" Запрос наличия чипа DataFlash ...");
inline const QString Chip2 = QStringLiteral(" Чип DataFlash 2 Mbit - OK !!!");
inline const QString Chip16 = QStringLiteral(" Чип DataFlash 16 Mbit - OK !!!");
inline const QString ChipBad = QStringLiteral(" Ошибка Device ID чипа.");
inline const QString Erasing = QStringLiteral(" Стирание чипа DataFlash ...");
inline const QString Erased = QStringLiteral(" Чип успешно стёрт.");
inline const QString EraseConfirm = QStringLiteral("Будут уничтожены все данные в DataFlash. Вы уверены?");
inline const QString Page0Erasing = QStringLiteral(" Стирание 0-page DataFlash ...");
inline const QString Page0Erased = QStringLiteral(" Нулевая разметочная страница DataFlash стёрта.");
inline const QString Page0Confirm =
    QStringLiteral("Будет стёрта нулевая разметочная страница чипа DataFlash. Вы уверены?");
inline const QString WriteConfirm = QStringLiteral(
    "Проверьте ещё раз: загружены ли необходимые файлы FLASH- и EEPROM- прошивок! Вы уверены? Продолжить?");
inline const QString WritingFlash = QStringLiteral(" Запись FLASH ...");
inline const QString WritingEeprom = QStringLiteral(" Запись EEPROM ...");
inline const QString Written = QStringLiteral(" Запись прошла успешно.");
inline const QString LinkLost = QStringLiteral(" Запись прервана: связь с контроллером потеряна.");
// The last line of a write that ended before its last frame: reached is the frame on the line, from 1.
QString Interrupted(int reached, int total);
inline const QString CancelConfirm =
    QStringLiteral("Прервать запись в DataFlash? В чипе останется неполный образ.");
inline const QString Checking = QStringLiteral(" Проверка контрольных сумм в данных DataFlash ...");
inline const QString BadDfvLength = QStringLiteral("Length<>8, length<>22");
inline const QString ReflashConfirm = QStringLiteral(
    "Микросхема памяти DataFlash записана и проверена? Вы уверены? В противном случае возможно "
    "повреждение удалённого микроконтроллера!!! Продолжить?");
inline const QString Reflashing = QStringLiteral(" Выдача команды на самоперепрошивку morvex...");
inline const QString CommandDone = QStringLiteral(" Команда выполнена успешно.");
inline const QString RebootChecking = QStringLiteral(" Проверка результата перезагрузки Morvexa ...");
} // namespace DataFlashText

// The outcome of "DFI=": the chip it names, or the wrong-chip text.
QString DfiOutcome(const QByteArray& line);

// The controller's check of the stored images ("DFV=", 8 or 22 characters).
struct DfvView {
    QString outcome;
    QString label69;
    QString label86;
};
DfvView DecodeDfv(const QByteArray& line);

// The loader's reboot code: characters 10 and 11 of "RLMORVEX=..", shown as they are; none when the
// reply is too short to hold them.
std::optional<QString> RebootCode(const QByteArray& line);

} // namespace zvk
