/*
 * Decodes adapter and controller reply lines into the views the tabs render and into the
 * conditioner's log line, and builds the writes that register ROM codes and sensor counts. Each
 * decoder first opens its line as a Block, which checks the length and the hex digits of every
 * byte it will read, so later byte reads need no checks. ObnovSG14 is driven by tables of
 * positions, flag bits and setting fields, which feed both the schematic texts and a LogLine. ROM
 * registration runs RomDigits, then RomWrites, then RomInBlock on the block read back.
 */
#include "adapters/AdapterDecoders.h"

#include "config/Codecs.h"
#include "config/Parameters.h"
#include "link/Frames.h"
#include "link/Outcome.h"
#include "link/RecordLog.h"

#include <algorithm>

namespace zvk {

namespace {

constexpr Rgb Red = rgb(255, 0, 0);
constexpr Rgb Blue = rgb(0, 0, 255);

// Data byte k of an adapter's reply stands at positions 8 + 2k and 9 + 2k, counted from 1 at the "M"
// of "MBADRW="; after "CONDISH=" the data start at position 9.
constexpr int AdapterDataAt = 8;
constexpr int CondishDataAt = 9;
constexpr int position(int byte) {
    return AdapterDataAt + 2 * byte;
}

// The reply's data bytes 0 .. bytes - 1, checked once: present and hexadecimal.
class Block {
public:
    // With the default start, two bytes need positions 8 to 11, so the line must hold at least 11
    // characters; the loop then checks each of them, 0-based indices 7 to 10.
    static std::variant<Block, QString> open(const QByteArray& line, int bytes, int first = AdapterDataAt) {
        const Block block(line, first);
        if (line.size() < block.at(bytes) - 1)
            return Outcome::BadLength;
        for (int i = block.at(0) - 1; i < block.at(bytes) - 1; ++i) {
            if (!IsHexChar(line[i]))
                return ParameterText::BadDigits + fromWire(line);
        }
        return block;
    }
    // Byte reads dereference HexAt unchecked: they rely on open having covered byte k, and word(k)
    // also needs byte k + 1 covered.
    int byte(int k) const { return *HexAt(m_line, at(k), 2); }
    int signedByte(int k) const { return SignedByte(byte(k)); }
    // A register read as a signed 16-bit number, high byte first.
    int word(int k) const { return static_cast<std::int16_t>(byte(k) << 8 | byte(k + 1)); }
    // Raw digit characters; with n = 4 it spans bytes k and k + 1, as the T7 code column does.
    QString digits(int k, int n = 2) const { return QString::fromLatin1(m_line.mid(at(k) - 1, n)); }
    // Eight bytes from k as hex pairs joined by '-', 23 characters, the layout RomDigits parses
    // back.
    QString rom(int k) const {
        QStringList pairs;
        for (int i = 0; i < 8; ++i)
            pairs << digits(k + i);
        return pairs.join(u'-');
    }

private:
    Block(const QByteArray& line, int first) : m_line(line), m_first(first) {}
    int at(int k) const { return m_first + 2 * k; }
    QByteArray m_line;
    int m_first;
};

// The block must reach the count byte, the last sensor code (codes start at data byte 2) and the
// end of the ROM area. For the TQ7710-5M that is max(19, 10, 94), 94 bytes, the 47 registers its
// read asks for.
int bytesOf(const SensorAdapter& a) {
    return std::max({a.countByte + 1, a.sensors + 2, a.rom.romBase + 8 * a.rom.romSlots});
}

// ---- air conditioner ----

constexpr int AcBytes = 114;
constexpr int VersionByte = 0;
constexpr int StateByte = 1;
constexpr int ModeByte = 8;
constexpr int T7Byte = 10;
constexpr int CondenserSpeedByte = 76;
constexpr int EvaporatorSpeedByte = 77;
// The mode byte is read, drawn and logged only from software version 9 on.
constexpr int ModeFlagsFromVersion = 9;

struct Placed {
    int x, y;
};

// Where the value of T1..T8 is drawn.
constexpr Placed TemperatureAt[8] = {{555, 346}, {473, 108}, {567, 108}, {761, 90},
                                     {554, 36},  {615, 76},  {102, 283}, {346, 190}};

struct StateFlag {
    int bit;
    const char* on;
    Placed onAt;
    int pointSize;
    const char* logKey; // nullptr: not logged
};

// A flag is drawn in red when its bit is set; only bit 0 draws a text when clear, and bits 5 and 6
// are drawn but never logged.
const StateFlag StateFlags[] = {
    {0, "(Включен)", {322, 252}, 10, "Compressor="},
    {1, "Подогрев!", {334, 208}, 8, "Maslo="},
    {2, "Подогрев дренажа!", {9, 338}, 10, "Drenaz="},
    {3, "ON", {528, 308}, 16, "FC="},
    {4, "Температура хладагента аварийна или недоступна - компрессор OFF !", {98, 52}, 10, "T7_avar="},
    {5, "Запрет включения (7,5 мин.)!", {265, 270}, 10, nullptr},
    {6, "Запрет отключения (3 мин.)!", {265, 287}, 10, nullptr},
    {7, "Отсутствует 220 В !!!", {362, 2}, 16, "No_220V="},
};
const char* const CompressorOff = "(Отключен)";
constexpr Placed CompressorOffAt{327, 252};

// In the order they are drawn and logged.
const StateFlag ModeFlags[] = {
    {2, "TEST MODE", {7, 7}, 10, "TEST="},
    {0, "RTO-1", {7, 25}, 10, "RTO-1="},
    {1, "RTO-2", {7, 43}, 10, "RTO-2="},
};

constexpr Placed CondenserSpeedAt{167, 281};
constexpr Placed EvaporatorSpeedAt{712, 285};

enum class SettingKind { Signed, Unsigned, Tenths };
struct SettingField {
    const char* control;
    int byte;
    SettingKind kind;
};

// The settings of the tab "Condition-2" the block carries.
const SettingField SettingFields[] = {
    {"Edit30", 78, SettingKind::Signed},    {"Edit29", 79, SettingKind::Signed},
    {"Edit50", 80, SettingKind::Unsigned},  {"Edit34", 81, SettingKind::Signed},
    {"Edit32", 82, SettingKind::Signed},    {"Edit31", 83, SettingKind::Signed},
    {"Edit40", 84, SettingKind::Unsigned},  {"Edit33", 85, SettingKind::Signed},
    {"Edit35", 86, SettingKind::Unsigned},  {"Edit36", 87, SettingKind::Unsigned},
    {"Edit37", 88, SettingKind::Unsigned},  {"Edit38", 89, SettingKind::Unsigned},
    {"Edit60", 104, SettingKind::Unsigned}, {"Edit48", 106, SettingKind::Tenths},
    {"Edit49", 108, SettingKind::Tenths},   {"Edit46", 110, SettingKind::Tenths},
    {"Edit47", 112, SettingKind::Tenths},
};

// A ';'-separated record that opens with date, time and both together, then takes key and value as
// separate fields: add("T1=", "25") appends T1=;25;.
class LogLine {
public:
    explicit LogLine(const QDateTime& now) {
        const QString date = DateText(now);
        const QString time = TimeText(now);
        m_text = date + u';' + time + u';' + date + u' ' + time + u';';
    }
    void add(const QString& key, const QString& value) { m_text += key + u';' + value + u';'; }
    void flag(const char* key, bool set) {
        add(QString::fromUtf8(key), set ? QStringLiteral("1") : QStringLiteral("0"));
    }
    QByteArray bytes() const { return toWire(m_text); }

private:
    QString m_text;
};

} // namespace

// Built once on first call. The count goes to the low byte of register 2, and a ROM code goes to
// registers 3..6 with the slot in register 7. The block holds eight ROM codes from data byte 30.
const SensorAdapter& Tq7710_5M() {
    static const SensorAdapter a{QStringLiteral(" TQ7710-5M "),
                                 QStringLiteral("RadioGroup4"),
                                 {9, 10, 32},
                                 8,
                                 18,
                                 false,
                                 0x02,
                                 false,
                                 RomTarget{0x03, 0x07, AdapterReads::Tq5M, 30, 8}};
    return a;
}

// Seven sensors with sign-and-magnitude codes. The count goes to the high byte of register 4, ROM
// codes go to registers 0..3, and the slot also goes to register 4.
const SensorAdapter& Tq7710_5M2() {
    static const SensorAdapter a{QStringLiteral(" TQ7710-5M2 "),
                                 QStringLiteral("RadioGroup5"),
                                 {28, 29, 37},
                                 7,
                                 11,
                                 true,
                                 0x04,
                                 true,
                                 RomTarget{0x00, 0x04, AdapterReads::Tq5M2, 12, 7}};
    return a;
}

// Eight ROM codes from data byte 12 fill bytes 12..75 of the 114-byte block, ending just before
// the condenser speed at byte 76.
const RomTarget& ConditionerRoms() {
    static const RomTarget t{0x00, 0x04, AdapterReads::Conditioner, 12, 8};
    return t;
}

// Both top bits set marks an error whose code is the low six bits, so 0xC3 gives Error: code=3.
// Otherwise bit 7 is the sign: 0x85 gives - 5 and 0x19 gives + 25.
QString SensorCodeText(std::uint8_t code) {
    if ((code & 0xC0) == 0xC0)
        return QStringLiteral("Error: code=") + QString::number(code & 0x3F);
    return ((code & 0x80) ? QStringLiteral("- ") : QStringLiteral("+ ")) + QString::number(code & 0x7F);
}

QString TenthsText(int tenths) {
    // The sign is written apart from the magnitude so that -5 comes out as -0.5 instead of losing
    // its sign in -5 / 10 = 0.
    const int magnitude = tenths < 0 ? -tenths : tenths;
    return QString::asprintf("%s%d.%d", tenths < 0 ? "-" : "", magnitude / 10, magnitude % 10);
}

std::variant<SensorGridView, QString> DecodeSensorBlock(const SensorAdapter& adapter,
                                                        const QByteArray& line) {
    auto opened = Block::open(line, bytesOf(adapter));
    if (auto* failure = std::get_if<QString>(&opened))
        return *failure;
    const Block& block = std::get<Block>(opened);
    SensorGridView view;
    // Sensor i's code is data byte 1 + i and its ROM is the i-th group of eight bytes from
    // romBase. Rows past the adapter's sensor count stay empty, so the TQ7710-5M2 leaves row 8 as
    // it was.
    for (int i = 1; i <= adapter.sensors; ++i) {
        SensorRow row;
        row.rom = block.rom(adapter.rom.romBase + 8 * (i - 1));
        row.code = block.digits(1 + i);
        row.value = adapter.signMagnitude ? SensorCodeText(std::uint8_t(block.byte(1 + i))) : row.code;
        view.rows[i - 1] = row;
    }
    // The second digit of the count's byte: the count is 0..8.
    view.count = block.digits(adapter.countByte).right(1);
    return view;
}

std::variant<ConditionView, QString> ObnovSG14(const QByteArray& line, const QDateTime& now) {
    // 114 data bytes are the 57 registers of the conditioner read.
    auto opened = Block::open(line, AcBytes);
    if (auto* failure = std::get_if<QString>(&opened))
        return *failure;
    const Block& block = std::get<Block>(opened);
    ConditionView view;
    view.version = block.byte(VersionByte);
    view.sLabel9 = QStringLiteral("Версия ПО : ") + QString::number(view.version);
    LogLine log(now);

    // T1..T8 come from signed bytes 2..9; T7 is left out of the log here because its row is
    // replaced below by the tenths word.
    for (int i = 1; i <= 8; ++i) {
        const int byte = 1 + i;
        view.grid.rows[i - 1] = SensorRow{block.digits(byte), QString::number(block.signedByte(byte)),
                                          block.rom(ConditionerRoms().romBase + 8 * (i - 1))};
        if (i != 7)
            log.add(QStringLiteral("T%1=").arg(i), QString::number(block.signedByte(byte)));
    }
    // T7 is the 16-bit word of bytes 10 and 11 in tenths: 0xFF 0x9C is -100, shown as -10.0, with
    // the four raw digits as its code.
    const QString t7 = TenthsText(block.word(T7Byte));
    view.grid.rows[6]->code = block.digits(T7Byte, 4);
    view.grid.rows[6]->value = t7;
    log.add(QStringLiteral("T7="), t7);

    const auto text = [&](Placed at, const QString& s, Rgb colour, int size) {
        view.schematic.append(SchematicText{at.x, at.y, s, colour, size});
    };
    for (int i = 1; i <= 8; ++i) {
        const QString value = i == 7 ? t7 : QString::number(block.signedByte(1 + i));
        text(TemperatureAt[i - 1], QStringLiteral("T%1=").arg(i) + value, Blue, 8);
    }
    const int state = block.byte(StateByte);
    // Flags are drawn and logged in table order, so the state keys come as Compressor, Maslo,
    // Drenaz, FC, T7_avar, No_220V.
    for (const StateFlag& f : StateFlags) {
        const bool set = BitIsSet(std::uint8_t(state), f.bit);
        if (set)
            text(f.onAt, QString::fromUtf8(f.on), Red, f.pointSize);
        else if (f.bit == 0)
            text(CompressorOffAt, QString::fromUtf8(CompressorOff), Blue, 10);
        if (f.logKey)
            log.flag(f.logKey, set);
    }
    const QString condenser = QString::number(block.byte(CondenserSpeedByte));
    const QString evaporator = QString::number(block.byte(EvaporatorSpeedByte));
    text(CondenserSpeedAt, QStringLiteral("Speed=") + condenser, Blue, 10);
    text(EvaporatorSpeedAt, QStringLiteral("Speed=") + evaporator, Blue, 10);
    log.add(QStringLiteral("Speed_inbox="), evaporator);
    log.add(QStringLiteral("Speed_out="), condenser);
    // Below version 9 the mode texts and their three log keys are left out, so the log line is
    // shorter.
    if (view.version >= ModeFlagsFromVersion) {
        const int modes = block.byte(ModeByte);
        for (const StateFlag& f : ModeFlags) {
            const bool set = BitIsSet(std::uint8_t(modes), f.bit);
            if (set)
                text(f.onAt, QString::fromUtf8(f.on), Red, f.pointSize);
            log.flag(f.logKey, set);
        }
    }

    // A Tenths field reads its byte and the next: the last one, byte 112, uses 113, the final byte
    // of the block.
    for (const SettingField& f : SettingFields) {
        QString value;
        switch (f.kind) {
        case SettingKind::Signed:
            value = QString::number(block.signedByte(f.byte));
            break;
        case SettingKind::Unsigned:
            value = QString::number(block.byte(f.byte));
            break;
        case SettingKind::Tenths:
            value = TenthsText(block.word(f.byte));
            break;
        }
        view.fields.append({QString::fromLatin1(f.control), value});
    }
    view.logLine = log.bytes();
    return view;
}

std::variant<Rto2Times, QString> DecodeRto2(const QByteArray& line) {
    auto opened = Block::open(line, 2);
    if (auto* failure = std::get_if<QString>(&opened))
        return *failure;
    const Block& block = std::get<Block>(opened);
    return Rto2Times{QString::number(block.byte(0)), QString::number(block.byte(1))};
}

std::variant<CondishView, QString> DecodeCondish(const QByteArray& line) {
    // CONDISH= is eight characters, so its four data bytes start at position 9.
    auto opened = Block::open(line, 4, CondishDataAt);
    if (auto* failure = std::get_if<QString>(&opened))
        return *failure;
    const Block& block = std::get<Block>(opened);
    CondishView view;
    view.Edit62 = QString::number(block.byte(0));
    view.Edit63 = QString::number(block.byte(1));
    view.Label81 = QString::number(block.byte(2));
    for (int bit = 0; bit < 8; ++bit)
        view.td[bit] = BitIsSet(std::uint8_t(block.byte(3)), bit);
    return view;
}

QByteArray DisplayTestLine() {
    // 260 'F' characters with no prefix, so every byte read from position 8 on is 0xFF. The
    // 114-byte conditioner block already needs only 235 of them.
    return QByteArray("FF").repeated(130);
}

QString RomText::unchecked(int slot) {
    return QStringLiteral(" Значения записаны, проверка невозможна: адаптер не возвращает ROM-код датчика %1")
        .arg(slot);
}

std::optional<QByteArray> RomDigits(const QString& field) {
    // A field is eight hex pairs with seven separators, 23 characters in all; the separators are
    // not checked, and anything past position 23 is ignored.
    if (field.size() < 23)
        return std::nullopt;
    QByteArray digits;
    for (int pair = 0; pair < 8; ++pair) {
        for (int k = 0; k < 2; ++k) {
            const QChar c = field[3 * pair + k];
            if (!IsHexChar(c))
                return std::nullopt;
            digits += char(c.unicode());
        }
    }
    return digits;
}

QList<RegisterWrite> RomWrites(const RomTarget& target, const QByteArray& digits, int slot) {
    QList<RegisterWrite> writes;
    // Register r gets ROM bytes 2r + 1 and 2r + 2 as high and low, read at digit positions 1 + 4r
    // and 3 + 4r counted from 1. The slot write comes last.
    for (int r = 0; r < 4; ++r) {
        writes.append(RegisterWrite{target.firstRomRegister + r, *HexAt(digits, 1 + 4 * r, 2),
                                    *HexAt(digits, 3 + 4 * r, 2), ReplyWait});
    }
    writes.append(RegisterWrite{target.slotRegister, 0, slot, ReplyWait});
    return writes;
}

std::optional<QByteArray> RomInBlock(const RomTarget& target, const QByteArray& line, int slot) {
    // For the TQ7710-5M2, slot 2 begins at data byte 20, position 48, so the line needs at least
    // 63 characters.
    if (slot < 1 || slot > target.romSlots)
        return std::nullopt;
    const int at = position(target.romBase + 8 * (slot - 1));
    if (line.size() < at - 1 + 16)
        return std::nullopt;
    return line.mid(at - 1, 16);
}

std::variant<int, QString> ValidateSensorCount(const QString& text) {
    // Checks run in order: unparsable or negative, then 0, then above 8. So 9 gives Above and -1
    // gives NotInteger.
    const std::optional<std::int32_t> n = ParseInt(text);
    if (!n || *n < 0)
        return SensorCountText::NotInteger;
    if (*n == 0)
        return SensorCountText::Zero;
    if (*n > 8)
        return SensorCountText::Above;
    return int(*n);
}

RegisterWrite SensorCountWrite(const SensorAdapter& adapter, int count) {
    // TQ7710-5M writes register 2 with the count in the low byte; TQ7710-5M2 writes register 4
    // with the count in the high byte.
    return adapter.countInHigh ? RegisterWrite{adapter.countRegister, count, 0, ReplyWait}
                               : RegisterWrite{adapter.countRegister, 0, count, ReplyWait};
}

std::optional<int> SensorCountInBlock(const SensorAdapter& adapter, const QByteArray& line) {
    return HexAt(line, position(adapter.countByte), 2);
}

} // namespace zvk
