#pragma once
// The FLASH and EEPROM images of the controller's microcontroller as the DataFlash write sends them:
// a fixed buffer padded with 0xFF after the loaded bytes, and the counts the write and the tab show.
// Also the image files, their descriptions and the controller's EEPROM bytes read back (the tools
// that keep a site's settings across a reflash).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zvk {

// Geometry of the DataFlash chip as the loader uses it.
namespace DataFlashLayout {
inline constexpr int FrameBytes = 64;
inline constexpr int FramesPerPage = 8;
inline constexpr int PageBytes = FrameBytes * FramesPerPage; // 512
inline constexpr int FirstEepromPage = 505;
} // namespace DataFlashLayout

inline constexpr int divUp(int a, int b) {
    return (a + b - 1) / b;
}

// One image: capacity bytes, the first N of them loaded, the rest 0xFF.
class FirmwareImage {
public:
    explicit FirmwareImage(int capacity);

    int capacity() const { return m_capacity; }
    const QByteArray& bytes() const;
    int N() const { return m_n; }
    int dataFlashPages() const { return divUp(m_n, DataFlashLayout::PageBytes); }
    int frames() const { return divUp(m_n, DataFlashLayout::FrameBytes); }

    // Replaces the image: content from the start, 0xFF after it. content fits (checked by the caller).
    void load(const QByteArray& content);
    // The first bytes replaced by content's; the byte count stays.
    void overwrite(const QByteArray& content);

private:
    int m_capacity;
    // Made on first use: a tool that never reflashes keeps no quarter megabyte of 0xFF.
    mutable QByteArray m_bytes;
    int m_n = 0;
};

class FlashImage : public FirmwareImage {
public:
    static constexpr int Capacity = 256001;
    FlashImage() : FirmwareImage(Capacity) {}
    int words() const { return divUp(N(), 2); }
    int mcuPages() const { return divUp(words(), 128); }
    int dataFlashPages() const { return divUp(mcuPages(), 2); }
};

class EepromImage : public FirmwareImage {
public:
    static constexpr int Capacity = 4101;
    EepromImage() : FirmwareImage(Capacity) {}
};

// A line of RichEdit2 or RichEdit3: black, or red.
struct DescriptionLine {
    QString text;
    bool red = false;
    bool operator==(const DescriptionLine&) const = default;
};
using Description = QList<DescriptionLine>;

Description FlashDescription(const QString& fullPath, const FlashImage& image);
// fileName is the file's name; both are "Данные, считанные с EEPROM контроллера" after "Сгенерить".
Description EepromDescription(const QString& fullPath, const QString& fileName, const EepromImage& image);
// "Help" of the EEPROM tools.
Description EepromHelp();

// Reads an image file that must hold 1 to capacity bytes. On failure the reason, for an error box.
struct ImageFile {
    QByteArray content;
    QString error;
};
ImageFile ReadImageFile(const QString& path, int capacity);

// The controller's EEPROM as last read: 4095 bytes, zero until a read.
class EepromReadout {
public:
    static constexpr int Size = 4095;
    EepromReadout() : m_bytes(Size, '\0') {}
    const QByteArray& bytes() const { return m_bytes; }
    void store(const QByteArray& first) { m_bytes.replace(0, first.size(), first); }

private:
    QByteArray m_bytes;
};

namespace EepromText {
inline const QString BadDigits = QStringLiteral("Ошибка! Недопустимые символы в поле количества байт!");
inline const QString BadRange = QStringLiteral("Ошибка! Диапазон количества байт: от 1 до 4095!");
inline const QString ReplaceTooLong =
    QStringLiteral("Ошибка! Количество заменяемых (первых) байт должно быть меньше длины загруженного файла "
                   "прошивки EEPROM!");
inline const QString ReadFromController = QStringLiteral("Данные, считанные с EEPROM контроллера");
QString Replaced(int n);
} // namespace EepromText

// The byte count field: a number of 1 to 4095, or the text of its error box.
struct ByteCount {
    int n = 0;
    QString error;
};
ByteCount ValidateByteCount(const QString& text);

// "ZVK+EEPROM" N as three hex digits "?".
QByteArray EepromReadRequest(int n);
// The N bytes of a reply of exactly 7 + 2N characters, "EEPROM=" and hex digits; none otherwise.
std::optional<QByteArray> DecodeEepromReply(const QByteArray& line, int n);
// The listing line of byte k with value v: "0005   0x41   Dec=65   Txt=A".
QString EepromListingLine(int k, unsigned char v);

// "Сгенерить": the first n bytes of the readout become the image of n bytes, 0xFF after them as after
// a file load (an earlier image's bytes would otherwise go out with the last frame).
void GenerateEepromImage(EepromImage& image, const EepromReadout& readout, int n);
// "Заменить": the first n bytes of a loaded image replaced by the readout's. The error box text when n
// is not smaller than the image.
QString ReplaceEepromStart(EepromImage& image, const EepromReadout& readout, int n);

} // namespace zvk
