/*
 * Holds the image buffers and the helpers around them. A FirmwareImage keeps a lazily made,
 * capacity-sized 0xFF buffer and a loaded count N. load resets the whole buffer, while overwrite
 * changes only its start and keeps N. Files reach an image through ReadImageFile, which bounds
 * their size by the capacity. For the EEPROM tools, ValidateByteCount, EepromReadRequest and
 * DecodeEepromReply produce the readout bytes. GenerateEepromImage or ReplaceEepromStart then copy
 * those bytes into the image. The description functions turn an image's counts into the black and
 * red lines shown on the tab.
 */
#include "firmware/FirmwareImages.h"

#include "config/Codecs.h"
#include "link/Frames.h"
#include "link/SafeFile.h"

#include <QFile>
#include <QFileInfo>

namespace zvk {

FirmwareImage::FirmwareImage(int capacity) : m_capacity(capacity) {}

// The buffer is made on the first call, so a never-loaded image still reads as capacity bytes of
// 0xFF with N of 0.
const QByteArray& FirmwareImage::bytes() const {
    if (m_bytes.isEmpty())
        m_bytes = QByteArray(m_capacity, char(0xFF));
    return m_bytes;
}

void FirmwareImage::load(const QByteArray& content) {
    // A fresh buffer drops any earlier image's bytes past the new content, and content longer than
    // capacity is cut to it. Example: 100 bytes loaded into EEPROM give N=100, with bytes 100–4100
    // set to 0xFF.
    m_bytes = QByteArray(m_capacity, char(0xFF));
    m_n = int(std::min<qsizetype>(content.size(), m_capacity));
    m_bytes.replace(0, m_n, content.left(m_n));
}

void FirmwareImage::overwrite(const QByteArray& content) {
    // Called so that the replace below works on the full-size buffer. Example: with N=200 and 50
    // new bytes, bytes 0–49 change and N stays 200.
    bytes();
    const qsizetype n = std::min<qsizetype>(content.size(), m_capacity);
    m_bytes.replace(0, n, content.left(n));
}

// For a full 256001-byte image: 128001 words, 1001 MCU pages of 128 words, 501 DataFlash pages by
// FlashImage's own count, and 4001 frames. Each line's bool marks it red.
Description FlashDescription(const QString& fullPath, const FlashImage& image) {
    return {
        {QStringLiteral("Полное имя файла: ") + fullPath, false},
        {QStringLiteral("Имя файла: ") + QFileInfo(fullPath).fileName(), false},
        {QStringLiteral("Объём, байт: %1").arg(image.N()), false},
        {QStringLiteral("Объём, слов: %1").arg(image.words()), false},
        {QStringLiteral("Объём, страниц FLASH микроконтроллера: %1").arg(image.mcuPages()), true},
        {QStringLiteral("Объём, страниц чипа DataFlash ( x 512 byte): %1").arg(image.dataFlashPages()), true},
        {QString(), true},
        {QStringLiteral("Объём, фрэймов чипа DataFlash: %1").arg(image.frames()), false},
    };
}

// Here dataFlashPages is the base count, N over 512 rounded up: 4101 bytes give 9 pages and 65
// frames.
Description EepromDescription(const QString& fullPath, const QString& fileName, const EepromImage& image) {
    return {
        {QStringLiteral("Полное имя файла: ") + fullPath, false},
        {QStringLiteral("Имя файла: ") + fileName, false},
        {QStringLiteral("Объём, байт: %1").arg(image.N()), false},
        {QString(), false},
        {QStringLiteral("Объём, страниц   чипа DataFlash ( x 512 byte): %1").arg(image.dataFlashPages()),
         false},
        {QStringLiteral("Объём, фрэймов чипа DataFlash: %1").arg(image.frames()), true},
    };
}

Description EepromHelp() {
    const char* const lines[] = {
        "2 варианта:",
        "",
        "1: Размер и структура переменных нового EEPROMа полностью совпадают со старым EEPROM-ом и нужно "
        "сохранить этот старый EEPROM.",
        "Для этого нажимаем кнопку \"Считать указ. число байт\" (число байт должно соответствовать размеру "
        "EEPROM-а или быть чуть больше.)",
        "Затем нажимаем кнопку \"Сгенерить\". Всё. Теперь можно выполнять перепрошивку контроллера.",
        "",
        "2: Размер нового EEPROMа больше старого (добавлены новые переменные)",
        "Важно: Новые переменные добавлены \"как бы\" в конец старого EEPROM-а, т.е. структура переменных "
        "начала этих EEPROM-ов совпадает.",
        "Для этого загружаем новый EEPROM-файл кнопкой \"Open\", далее нажимаем кнопку \"Считать указ. число "
        "байт\" (число байт должно",
        "точно соответствовать размеру старого EEPROM-а).",
        "Затем нажимаем кнопку \"Заменить\". При этом указанное число первых байт заменятся в загруженном с "
        "диска файле на считанные.",
        "Всё. Теперь можно выполнять перепрошивку контроллера.",
    };
    Description out;
    // Every help line is black.
    for (const char* line : lines)
        out.append({QString::fromUtf8(line), false});
    return out;
}

ImageFile ReadImageFile(const QString& path, int capacity) {
    QFile file(path);
    QString openError;
    if (!OpenRegularFile(file, QIODevice::ReadOnly, &openError))
        return {{}, QStringLiteral("Ошибка! Не удалось открыть файл %1: %2").arg(path, openError)};
    // One byte more than fits tells a file that is too large without reading all of it.
    QByteArray content = file.read(qint64(capacity) + 1);
    // A read error is reported even when some bytes came back.
    if (file.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("Ошибка! Не удалось прочитать файл %1: %2").arg(path, file.errorString())};
    // An empty file is refused, so an image loaded from a file always has N of at least 1.
    if (content.isEmpty())
        return {{}, QStringLiteral("Ошибка! Файл %1 пуст.").arg(path)};
    // Example: with capacity 4101, a 5000-byte file reads 4102 bytes, which is over the limit, so
    // the file is refused rather than cut.
    if (content.size() > capacity)
        return {{},
                QStringLiteral("Ошибка! Файл %1 больше допустимого объёма прошивки (%2 байт).")
                    .arg(path)
                    .arg(capacity)};
    return {content, {}};
}

QString EepromText::Replaced(int n) {
    return QStringLiteral("Операция по замене первых %1 байт в загруженном файле прошивки EEPROM выполнена "
                          "успешно!")
        .arg(n);
}

ByteCount ValidateByteCount(const QString& text) {
    // Non-numeric text and a number outside 1 to 4095 get different box texts. n is 0 whenever
    // there is an error.
    const std::optional<std::int32_t> n = ParseInt(text);
    if (!n)
        return {0, EepromText::BadDigits};
    if (*n < 1 || *n > EepromReadout::Size)
        return {0, EepromText::BadRange};
    return {*n, {}};
}

QByteArray EepromReadRequest(int n) {
    // 4095 is 0xFFF, the largest count three hex digits can hold.
    return "ZVK+EEPROM" + FormatHex(n, 3) + '?';
}

std::optional<QByteArray> DecodeEepromReply(const QByteArray& line, int n) {
    static const QByteArray prefix = "EEPROM=";
    // The length is checked first: n=2 needs exactly 11 characters. Each digit is then checked,
    // because QByteArray::fromHex skips invalid characters and would return fewer than n bytes.
    if (n < 0 || line.size() != prefix.size() + 2 * qsizetype(n) || !line.startsWith(prefix))
        return std::nullopt;
    for (qsizetype i = prefix.size(); i < line.size(); ++i) {
        if (!IsHexChar(line[i]))
            return std::nullopt;
    }
    return QByteArray::fromHex(line.mid(prefix.size()));
}

QString EepromListingLine(int k, unsigned char v) {
    // Bytes below 32 show as "?". The index is zero-padded to 4 decimal digits and the value to 2
    // uppercase hex digits.
    const QString text = v >= 32 ? fromWire(QByteArray(1, char(v))) : QStringLiteral("?");
    return QStringLiteral("%1   0x%2   Dec=%3   Txt=%4")
        .arg(k, 4, 10, QLatin1Char('0'))
        .arg(QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0')))
        .arg(v)
        .arg(text);
}

void GenerateEepromImage(EepromImage& image, const EepromReadout& readout, int n) {
    // load sets N to n and resets the rest of the buffer to 0xFF.
    image.load(readout.bytes().left(n));
}

QString ReplaceEepromStart(EepromImage& image, const EepromReadout& readout, int n) {
    // An equal count is refused too, so at least the image's last loaded byte stays from the file.
    // With nothing loaded (N of 0), every count is refused.
    if (n >= image.N())
        return EepromText::ReplaceTooLong;
    image.overwrite(readout.bytes().left(n));
    return {};
}

} // namespace zvk
