/*
 * Builds what a DataFlash write sends and decodes the replies around it. FrameKey loads the
 * loader's 64-byte key from the tool's folder. FramePlan maps a step number to a header, FLASH or
 * EEPROM frame, and HeaderFrame, DataFrame and StepFrame build that frame's 64 bytes from the
 * images and the key. FrameRequest wraps a frame in its request line, and ProgressLine names it
 * for the log. A valid key must be loaded before any frame is built, because every frame reads key
 * bytes by index. The rest maps the chip, image-check and reboot replies to display text.
 */
#include "firmware/DataFlashFrames.h"

#include "config/Codecs.h"
#include "link/Frames.h"
#include "link/Outcome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace zvk {

using namespace DataFlashLayout;

QString FrameKey::path(const QString& appDir) {
    return QDir(appDir).filePath(RelativePath);
}

// Each failure gets its own message naming the path in native separators: a missing file, an
// unreadable one, or one of the wrong size.
FrameKey::Loaded FrameKey::load(const QString& appDir) {
    const QString file = QDir::toNativeSeparators(path(appDir));
    QFile f(path(appDir));
    if (!f.exists())
        return {{}, QStringLiteral("Ошибка! Нет ключа фрэймов загрузчика: файл %1 не найден.").arg(file)};
    if (!f.open(QIODevice::ReadOnly))
        return {
            {},
            QStringLiteral("Ошибка! Ключ фрэймов загрузчика не читается: %1: %2").arg(file, f.errorString())};
    // Reading one byte past Size makes an oversized file fail the same size check as a short one,
    // without reading all of it.
    const QByteArray key = f.read(Size + 1);
    if (key.size() != Size)
        return {{},
                QStringLiteral("Ошибка! Файл ключа фрэймов %1 должен содержать ровно %2 байта.")
                    .arg(file)
                    .arg(Size)};
    return {key, {}};
}

// toHex gives lowercase digits, so the result is the first four digest bytes as 8 lowercase
// characters.
QString FrameKey::fingerprint(const QByteArray& key) {
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(8));
}

// Step 0, and any negative i, is the header (a default FrameStep). From step 1 on, steps count
// data frames. Example with 2 FLASH pages: i=1 gives FLASH page 1, frame 0. i=9 gives page 2,
// frame 0. i=17 gives k=16 and image page 2, which is past FLASH, so it becomes EEPROM image page
// 0 on DataFlash page 505, frame 0.
FrameStep FramePlan::at(int i) const {
    if (i <= 0)
        return {};
    const int k = i - 1;
    const int imagePage = k / FramesPerPage;
    FrameStep step;
    step.frame = k % FramesPerPage;
    if (imagePage < m_flashPages) {
        step.kind = FrameStep::Kind::Flash;
        step.imagePage = imagePage;
        // Page 0 is taken by the header step, so FLASH image page 0 goes to DataFlash page 1.
        step.page = 1 + imagePage;
    } else {
        step.kind = FrameStep::Kind::Eeprom;
        step.imagePage = imagePage - m_flashPages;
        step.page = FirstEepromPage + step.imagePage;
    }
    return step;
}

QByteArray HeaderFrame(quint32 flashBytes, quint32 eepromBytes, const QByteArray& key,
                       QRandomGenerator& random) {
    // Every byte starts random and only six are set afterwards, so all bytes outside 20–23 and
    // 45–46 differ from one write to the next.
    QByteArray frame(FrameBytes, '\0');
    for (char& c : frame)
        c = char(random.bounded(256));
    // Each value byte is XORed with the key byte at the same index. Example: flashBytes 256001 =
    // 0x0003E801 puts 00, 03, E8, 01 into bytes 20–23 before the XOR. eepromBytes 4101 = 0x1005
    // puts 10, 05 into bytes 45 and 46.
    auto put = [&](int at, quint8 value) { frame[at] = char(value ^ quint8(key.at(at))); };
    put(20, quint8(flashBytes >> 24));
    put(21, quint8(flashBytes >> 16));
    put(22, quint8(flashBytes >> 8));
    put(23, quint8(flashBytes));
    put(45, quint8(eepromBytes >> 8));
    put(46, quint8(eepromBytes));
    return frame;
}

QByteArray DataFrame(const FirmwareImage& image, int g, const QByteArray& key) {
    // A g out of range returns this 0xFF frame without mixing in the key.
    QByteArray frame(FrameBytes, char(0xFF));
    if (g < 0 || g >= image.frames())
        return frame;
    // The last frame of a full image reaches past the buffer: those bytes are padding, 0xFF.
    const QByteArray& bytes = image.bytes();
    // The start is computed in qsizetype, so g×64 cannot overflow int. Example: a 256001-byte
    // FLASH image has 4001 frames. For g=4000 the start is 256000, so only byte 0 comes from the
    // buffer and bytes 1–63 are padding. For shorter images, bytes() is capacity-sized with 0xFF
    // after N, so the padding comes from the buffer itself.
    const qsizetype start = qsizetype(g) * FrameBytes;
    for (int i = 0; i < FrameBytes; ++i) {
        const char b = start + i < bytes.size() ? bytes[start + i] : char(0xFF);
        frame[i] = char(b ^ key.at(i));
    }
    return frame;
}

QByteArray StepFrame(const FrameStep& step, const FlashImage& flash, const EepromImage& eeprom,
                     const QByteArray& key, const QByteArray& header) {
    // Taking the header as an argument keeps its random bytes the same however often step 0 is
    // rebuilt. imageFrame() turns image page and frame into a frame index: EEPROM image page 1,
    // frame 3 gives 11.
    switch (step.kind) {
    case FrameStep::Kind::Header:
        return header;
    case FrameStep::Kind::Flash:
        return DataFrame(flash, step.imageFrame(), key);
    case FrameStep::Kind::Eeprom:
        return DataFrame(eeprom, step.imageFrame(), key);
    }
    // Reached only for a kind value outside the three enumerators.
    return header;
}

QByteArray FrameRequest(int frameInPage, int page, const QByteArray& frame) {
    QByteArray text = "ZVK+DFP=";
    text.reserve(144);
    // Masking keeps the frame number to one digit, 0–7, and the page to three hex digits, at most
    // 0xFFF. Page 505 is 0x1F9.
    text += char('0' + (frameInPage & 7));
    text += FormatHex(page & 0xFFF, 3);
    // The 64 frame bytes become 128 hex characters. With the 12 before them, the CRC brings the
    // line to the 144 reserved above.
    text += PlainHex(frame);
    return AddCRC(text);
}

QString ProgressLine(const FrameStep& step) {
    if (step.kind == FrameStep::Kind::Header)
        return QStringLiteral(" Запись: Page 0, frame 0");
    // Image page and frame count from 1 here. The bracket holds the DataFlash page itself.
    return QStringLiteral(" Запись: Page %1 (%2), frame %3")
        .arg(step.imagePage + 1)
        .arg(step.page)
        .arg(step.frame + 1);
}

QString DataFlashText::Interrupted(int reached, int total) {
    return QStringLiteral(" Запись прервана на фрэйме %1 из %2: в DataFlash неполный образ, не выполняйте "
                          "«Перепрошить МК»")
        .arg(reached)
        .arg(total);
}

// Only the two exact replies are accepted. Any other line, including an empty one, gets the
// wrong-chip text.
QString DfiOutcome(const QByteArray& line) {
    if (line == "DFI=1F2300")
        return DataFlashText::Chip2;
    if (line == "DFI=1F2600")
        return DataFlashText::Chip16;
    return DataFlashText::ChipBad;
}

namespace {
// The counts are unsigned: eight digits of FFFFFFFF are 4294967295, not -1.
std::optional<quint32> hexField(const QByteArray& line, int position, int length) {
    const std::optional<std::int32_t> v = HexAt(line, position, length);
    return v ? std::optional<quint32>(quint32(*v)) : std::nullopt;
}
} // namespace

// The 8-character form yields one text, used as the outcome and the first label. The 22-character
// form holds four fields back to back: 8, 4, 4 and 2 digits starting at 5, 13, 17 and 21. These
// become a FLASH text for the first label and an EEPROM text that is both the outcome and the
// second label. A non-hex field gives the wrong-reply text with the line attached.
DfvView DecodeDfv(const QByteArray& line) {
    const QString wrong = Outcome::WrongReply + fromWire(line);
    if (line.size() == 8) {
        const auto pages = hexField(line, 5, 2);
        const auto frames = hexField(line, 7, 2);
        if (!pages || !frames)
            return {wrong, {}, {}};
        const QString text =
            QStringLiteral(" Страниц FLASH: %1, фрэймов EEPROM: %2").arg(*pages).arg(*frames);
        return {text, text, {}};
    }
    if (line.size() == 22) {
        const auto flashBytes = hexField(line, 5, 8);
        const auto eepromBytes = hexField(line, 13, 4);
        const auto pages = hexField(line, 17, 4);
        const auto frames = hexField(line, 21, 2);
        if (!flashBytes || !eepromBytes || !pages || !frames)
            return {wrong, {}, {}};
        const QString flash =
            QStringLiteral(" Байт FLASH: %1, страниц FLASH: %2").arg(*flashBytes).arg(*pages);
        const QString eeprom =
            QStringLiteral(" Байт EEPROM: %1, фрэймов EEPROM: %2").arg(*eepromBytes).arg(*frames);
        return {eeprom, flash, eeprom};
    }
    return {DataFlashText::BadDfvLength, {}, {}};
}

// A line under 11 characters yields nothing, so a truncated reply is told apart from one that
// carries a code.
std::optional<QString> RebootCode(const QByteArray& line) {
    if (line.size() < 11)
        return std::nullopt;
    return fromWire(line.mid(9, 2));
}

} // namespace zvk
