/*
 * Turns a status block of hexadecimal digits into the window's StatusView and a DecodeResult
 * holding the numeric record, the status log line and every field that could not be read. The
 * Decoder skips the "ZVK" prefix and, for text replies, the CRC digits, then runs its sections in
 * a fixed order. The header runs first because it sets the version gates (major, remapped minor,
 * temperature layout, extra box and alarm list) that the temperature, alarm and power sections
 * depend on. Every read that fails adds its field to the unread list, and the block counts as
 * complete only when that list is empty.
 */
#include "status/StatusDecoder.h"

#include "link/Frames.h"
#include "status/StatusFormat.h"
#include "status/StatusTables.h"

#include <QAnyStringView>
#include <algorithm>
#include <optional>

namespace zvk {

// True when some field lay beyond the block's digits, which means the block was too short for its
// layout.
bool DecodeResult::pastEnd() const {
    return std::any_of(unread.begin(), unread.end(), [](const UnreadField& f) { return f.pastEnd; });
}

// True when some field held a character that is not a hexadecimal digit.
bool DecodeResult::garbled() const {
    return std::any_of(unread.begin(), unread.end(), [](const UnreadField& f) { return !f.pastEnd; });
}

// Names in the order fail first recorded them; an equal field is never listed twice.
QStringList DecodeResult::unreadNames() const {
    QStringList names;
    for (const UnreadField& f : unread)
        names.append(f.name);
    return names;
}

namespace {

using namespace StatusColour;
namespace tables = statustables;

constexpr int PrefixLength = 3; // "ZVK"
constexpr int CrcLength = 4;
// The controller's "no value" in a temperature byte; the oldest layout used 255.
constexpr quint32 NoValue = 99;
// The oldest layout's "no value" byte, checked only when the layout is Old.
constexpr quint32 OldNoValue = 255;

// Accepts upper- or lowercase digits, so 'B' and 'b' both give 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return c - 'a' + 10; // the caller has checked IsHexChar
}

class Decoder {
public:
    Decoder(const QByteArray& block, StatusView& view, const DecodeContext& context)
        : m_view(view), m_context(context) {
        // m_size counts the digits between the prefix and the CRC. For example, a 287-byte text
        // reply with crcDigits gives 287 - 3 - 4 = 280 digits, so byte offsets 0 to 139 are
        // readable. A block shorter than the prefix gives 0, and every read is then past the end.
        const qsizetype tail = context.crcDigits ? CrcLength : 0;
        m_data = block.constData() + std::min<qsizetype>(block.size(), PrefixLength);
        m_size = std::max<qsizetype>(0, block.size() - PrefixLength - tail);
    }

    DecodeResult run() {
        // Cleared so that a block without a configuration echo leaves no echo from an earlier
        // block; configEcho refills only the fields it can read.
        m_view.echo = {};
        header();
        identifier();
        inputs();
        for (const auto& box : tables::climateBoxes())
            climateBox(box);
        alarms();
        links();
        power();
        rectifier();
        if (m_context.configEcho)
            configEcho();
        // Unread configuration echo fields also make a Modbus block incomplete.
        m_result.complete = m_result.unread.isEmpty();
        m_result.layout = m_layout;
        return std::move(m_result);
    }

private:
    // The n-byte field at byte `offset`, most significant digit first, or nothing when it lies beyond
    // the block or holds a character that is not a hexadecimal digit.
    std::optional<quint32> read(int offset, int width, QAnyStringView name) {
        // Each byte is two digits, so offset 14 with width 4 covers digits 28 to 35.
        const qsizetype first = qsizetype(offset) * 2;
        const qsizetype digits = qsizetype(width) * 2;
        // A field reaching past the data is reported as pastEnd and not as garbled.
        if (first + digits > m_size) {
            fail(name, offset, width, true);
            return std::nullopt;
        }
        quint32 value = 0;
        for (qsizetype i = first; i < first + digits; ++i) {
            const char c = m_data[i];
            if (!IsHexChar(c)) {
                fail(name, offset, width, false);
                return std::nullopt;
            }
            // Most significant digit first: "1A" gives 0x1A = 26.
            value = (value << 4) | quint32(hexValue(c));
        }
        return value;
    }

    void fail(QAnyStringView name, int offset, int width, bool pastEnd) {
        UnreadField field{name.toString().trimmed(), offset, width, pastEnd};
        if (!m_result.unread.contains(field))
            m_result.unread.append(field);
    }

    // A field that could not be read is simply not set in the record.
    void store(StatusField field, const std::optional<quint32>& value) {
        if (value)
            m_result.record.set(field, double(*value));
    }

    void log(const char* text) { m_result.logLine.append(text); }
    // "name;value;" with an empty value for a field that could not be read.
    void logField(const char* name, const std::optional<QByteArray>& value) {
        log(name);
        if (value)
            m_result.logLine.append(*value);
        log(";");
    }
    // Logs "1" or "0" for the bit, or an empty value when the flags byte could not be read, so the
    // column still appears.
    void logFlag(const char* name, const std::optional<quint32>& flags, int bit) {
        logField(name,
                 flags ? std::optional<QByteArray>(BitIsSet(quint8(*flags), bit) ? "1" : "0") : std::nullopt);
    }

    // 1. Version, mode and subversion, the date and time of the log line, the version gates.
    void header() {
        const auto major = read(0, 1, "major");
        const auto minor = read(1, 1, "minor");
        const auto mode = read(11, 1, "mode");
        const auto subversion = read(13, 1, "subversion");
        // The version label needs both bytes; a missing one leaves the earlier label shown.
        if (major && minor)
            m_view.sLabel2 = QString::number(*major) + QLatin1Char('.') + QString::number(*minor);
        if (subversion)
            m_view.sLabel8 = QString::number(*subversion);
        if (mode)
            m_view.sLabel11 = QString::number(*mode);
        store(StatusField::Major, major);
        store(StatusField::Minor, minor);
        store(StatusField::Subversion, subversion);
        store(StatusField::Mode, mode);

        // The log line's date and time come from the context's time when it is valid, otherwise
        // from the clock; they appear once separately and once joined.
        const QDateTime now = m_context.now.isValid() ? m_context.now : QDateTime::currentDateTime();
        const QByteArray date = DateText(now).toLatin1();
        const QByteArray time = TimeText(now).toLatin1();
        m_result.logLine.reserve(400);
        m_result.logLine += date + ';' + time + ';' + date + ' ' + time + ';';

        // m_major is set even without minor and subversion, because alarms and power only need the
        // major version.
        if (major)
            m_major = int(*major);
        // Without minor or subversion the layout stays Unknown: temperatures are skipped, and for
        // major 20 and above the alarm list is left unchanged.
        if (!minor || !subversion)
            return;
        int minorGate = int(*minor);
        // Two firmware lines number their minor versions backwards.
        if (minorGate == 111)
            minorGate = 10;
        else if (minorGate == 110)
            minorGate = 11;
        m_minor = minorGate;
        const int sub = int(*subversion);
        // Worked cases: minor 12 or more gives New whatever the subversion; minor 11 with
        // subversion 4 gives Intermediate; minor 110 remaps to 11 and follows the same rule; minor
        // 111 remaps to 10 and gives Old.
        if (minorGate >= 12)
            m_layout = TemperatureLayout::New;
        else if (minorGate == 11 && sub >= 4)
            m_layout = TemperatureLayout::Intermediate;
        else
            m_layout = TemperatureLayout::Old;
        // Box 2's extra-only rows are read only from minor 20 with subversion 1.
        m_extraBox2 = minorGate >= 20 && sub >= 1;
        // Minor 11 with subversion 4 (including a remapped 110) also gets the full alarm list.
        m_fullAlarmList = minorGate >= 17 || (minorGate == 11 && sub >= 4);
    }

    // 2. Controller identifier.
    void identifier() {
        // Four bytes read as a signed 32-bit number, so FFFFFFFF shows as -1.
        const auto id = read(14, 4, "identifier");
        if (!id)
            return;
        m_result.record.set(StatusField::Identifier, double(qint32(*id)));
        const QString text = QString::number(qint32(*id));
        m_view.sEdit1 = text;
        // AcceptStatusBlock copies a non-empty statusPanel2 into panel 2.
        m_view.statusPanel2 = QStringLiteral("IMEI: ") + text;
        m_view.ControllerId = text;
    }

    // 3. Discrete inputs of boxes 1, 2 and 3.
    void inputs() {
        // Box 1 draws 12 bits over its rows as they are. Boxes 2 and 3 blank rows 1 to 12 first
        // and then draw 9 bits, so rows 10 to 12 stay empty. All three use the leading entries of
        // the same bit table.
        inputWord(m_view.SG1, 18, 12, false, "inputs1", StatusField::Inputs1);
        inputWord(m_view.SG2, 20, 9, true, "inputs2", StatusField::Inputs2);
        inputWord(m_view.SG10, 104, 9, true, "inputs3", StatusField::Inputs3);
    }

    void inputWord(StatusGrid& grid, int offset, int bits, bool clearFirst, const char* name, StatusField field) {
        const auto word = read(offset, 2, name);
        store(field, word);
        if (!word)
            return;
        if (clearFirst) {
            for (int row = 1; row <= 12; ++row)
                grid.setText(1, row, {});
        }
        const auto& table = tables::inputBits();
        for (int bit = 0; bit < bits; ++bit) {
            const auto& entry = table[bit];
            const bool set = BitIsSet(quint16(*word), bit);
            grid.setText(1, bit + 1, set ? entry.setText : entry.clearText);
            grid.setRowColour(bit + 1, set ? entry.setColour : entry.clearColour);
        }
    }

    // 4. Temperatures and climate flags of one box, with its log fields.
    void climateBox(const tables::ClimateBox& box) {
        StatusGrid& grid = *m_view.grid(box.grid);
        for (const auto& row : box.rows)
            temperature(grid, row);

        // The flag columns are logged even when the byte is unreadable, which keeps the log line's
        // columns in place.
        const auto flags = read(box.flagsByte, 1, box.flagsName);
        store(box.flagsField, flags);
        logFlag(box.heaterLog, flags, 0);
        logFlag(box.coolerLog, flags, 1);
        if (box.fcPanel) {
            logFlag("FC=;", flags, 4);
            logFlag("MIXER=;", flags, 5);
        }
        // Unreadable flags leave every panel as the previous block set it.
        if (!flags)
            return;
        const quint8 f = quint8(*flags);
        // Bit 0 shows the heater and bit 1 the cooler; bits 2 and 3 turn the low and high panels
        // red. Bits 4 and 5 drive the FC and mixer panels only on boxes that have them.
        m_view.panel(box.heaterPanel).visible = BitIsSet(f, 0);
        m_view.panel(box.coolerPanel).visible = BitIsSet(f, 1);
        m_view.panel(box.lowPanel).colour = BitIsSet(f, 2) ? Red : ButtonFace;
        m_view.panel(box.highPanel).colour = BitIsSet(f, 3) ? Red : ButtonFace;
        if (box.fcPanel) {
            m_view.panel(box.fcPanel).visible = BitIsSet(f, 4);
            m_view.panel(box.mixPanel).visible = BitIsSet(f, 5);
        }
    }

    void temperature(StatusGrid& grid, const tables::TemperatureRow& row) {
        switch (m_layout) {
        // No layout is known, so the row is neither read, drawn nor logged.
        case TemperatureLayout::Unknown:
            return;
        case TemperatureLayout::New: {
            // An extra-only row is not read at all, and its cell keeps the text an earlier block
            // showed.
            if (row.extraOnly && !m_extraBox2)
                return; // keeps what an earlier block showed
            const auto v = read(row.newByte, 1, row.caption);
            // In the New layout the byte is signed, so F6 records -10. 99 is shown through
            // SignedValueOrNoInfo but left out of the record.
            if (v && *v != NoValue)
                m_result.record.set(row.field, double(qint8(*v)));
            if (v)
                grid.setText(1, row.row, SignedValueOrNoInfo(quint8(*v)));
            logField(row.logName, v ? std::optional(QByteArray::number(qint8(*v))) : std::nullopt);
            return;
        }
        // Only the New layout writes temperature columns to the log line.
        case TemperatureLayout::Intermediate:
        case TemperatureLayout::Old: {
            const bool old = m_layout == TemperatureLayout::Old;
            const int byte = old ? row.oldByte : row.intermediateByte;
            // A negative byte means the row does not exist in this layout, so its cell is blanked.
            if (byte < 0) {
                grid.setText(1, row.row, {});
                return;
            }
            const auto v = read(byte, 1, row.caption);
            if (!v)
                return;
            // Old uses 255 as its no-value byte and Intermediate uses 99; either leaves the record
            // field unset.
            if (*v != (old ? OldNoValue : NoValue))
                m_result.record.set(row.field, double(*v));
            if (old)
                grid.setText(1, row.row, *v == 255 ? QStringLiteral("No inform.") : QString::number(*v));
            else
                grid.setText(1, row.row, ValueOrNoInfo(quint8(*v)));
            return;
        }
        }
    }

    // 5. Alarm flags and relay outputs.
    void alarms() {
        // Without a major version the alarm word is not even read, and the grid is left unchanged.
        if (!m_major)
            return;
        StatusGrid& grid = m_view.SG7;
        const auto word = read(38, 2, "alarms");
        store(StatusField::Alarms, word);
        auto writeList = [&grid](const std::array<QString, 16>& list) {
            for (int row = 1; row <= 16; ++row)
                grid.setText(1, row, list[row - 1]);
        };
        auto colourRows = [&](int bits) {
            for (int bit = 0; bit < bits; ++bit)
                grid.setRowColour(bit + 1, BitIsSet(quint16(*word), bit) ? Red : Green);
        };
        // Below major 20 only six alarm bits exist; rows 7 to 16 are painted white and list A is
        // written even when the word is unreadable.
        if (*m_major < 20) {
            writeList(tables::alarmListA());
            for (int row = 7; row <= 16; ++row)
                grid.setRowColour(row, White);
            if (word)
                colourRows(6);
            return;
        }
        // From major 20 on, the list choice needs the remapped minor; without it the grid is left
        // as it was.
        if (!m_minor)
            return;
        // A minor below 17 writes list B first, and the full list then replaces it. For example,
        // minor 11 with subversion 4 ends with list C.
        if (*m_minor < 17)
            writeList(tables::alarmListB());
        if (m_fullAlarmList)
            writeList(tables::alarmListC());
        // Bit 6 of byte 33 set paints the output white; clear paints it yellow.
        if (const auto link = read(33, 1, "links1"))
            m_view.sg7OutputColour = BitIsSet(quint8(*link), 6) ? White : Yellow;
        if (word)
            colourRows(16);
    }

    // 6. Equipment links and their overrides of the input and temperature cells.
    void links() {
        // Byte 33 is read again here; fail does not record an equal field a second time.
        const auto first = read(33, 1, "links1");
        const auto second = read(32, 1, "links2");
        store(StatusField::Links1, first);
        store(StatusField::Links2, second);
        // Runs after the input and temperature sections so that its overrides replace their text.
        for (const auto& link : tables::links()) {
            // Entries on byte 33 use the first byte, and entries on any other byte use byte 32.
            const auto& flags = link.byte == 33 ? first : second;
            if (!flags)
                continue;
            if (BitIsSet(quint8(*flags), link.bit)) {
                m_view.SG6.setText(1, link.row, QStringLiteral("OK"));
                m_view.SG6.setRowColour(link.row, Green);
                continue;
            }
            m_view.SG6.setText(1, link.row, {});
            m_view.SG6.setRowColour(link.row, White);
            if (link.overrideGrid == 0)
                continue;
            StatusGrid& target = *m_view.grid(link.overrideGrid);
            // Row 0 means the whole input grid: all 12 rows become "No inform." in white.
            if (link.overrideRow == 0) {
                for (int row = 1; row <= 12; ++row) {
                    target.setText(1, row, QStringLiteral("No inform."));
                    target.setRowColour(row, White);
                }
            } else {
                target.setText(1, link.overrideRow, QStringLiteral("No sensor"));
            }
            // What the tabs cover up is no reading either.
            if (const auto field = overriddenField(link.overrideGrid, link.overrideRow))
                m_result.record.clear(*field);
        }
    }

    // Maps an override to its record field. Row 0 of grids 1, 2 and 10 is the input word; any
    // other row is looked up among the temperature rows of the climate box drawn in that grid.
    static std::optional<StatusField> overriddenField(int grid, int row) {
        if (row == 0) {
            switch (grid) {
            case 1:
                return StatusField::Inputs1;
            case 2:
                return StatusField::Inputs2;
            case 10:
                return StatusField::Inputs3;
            default:
                return std::nullopt;
            }
        }
        for (const auto& box : tables::climateBoxes()) {
            if (box.grid != grid)
                continue;
            for (const auto& r : box.rows) {
                if (r.row == row)
                    return r.field;
            }
        }
        return std::nullopt;
    }

    // 7. Electricity meter and phase voltages.
    void power() {
        if (!m_major)
            return;
        StatusGrid& meter = m_view.SG8;
        // Below major 20 there is no meter: rows 1 to 5 and the phase cells are blanked, and
        // nothing is read.
        if (*m_major < 20) {
            for (int row = 1; row <= 5; ++row) {
                meter.setText(1, row, {});
                meter.setRowColour(row, White);
            }
            m_view.sg5CellColours.fill(White);
            return;
        }
        const auto error = read(41, 1, "meterError");
        store(StatusField::MeterError, error);
        if (error) {
            // A non-zero meter error paints row 1 red, rows 2 to 5 and every phase cell yellow,
            // and skips the phase flags.
            const bool failed = *error != 0;
            meter.setText(1, 1, QString::number(*error));
            meter.setRowColour(1, failed ? Red : White);
            for (int row = 2; row <= 5; ++row)
                meter.setRowColour(row, failed ? Yellow : White);
            if (failed) {
                m_view.sg5CellColours.fill(Yellow);
            } else if (const auto flags = read(35, 1, "phaseFlags")) {
                store(StatusField::PhaseFlags, flags);
                m_view.sg5CellColours.fill(White);
                // Bits 0..5: U-A low, U-A high, U-B low, U-B high, U-C low, U-C high.
                for (int bit = 0; bit < 6; ++bit) {
                    // Bit b colours the cell at (2 + b % 2, 1 + b / 2); for example, bit 3 (U-B
                    // high) gives (3, 2).
                    if (BitIsSet(quint8(*flags), bit))
                        m_view.setSg5CellColour(2 + bit % 2, 1 + bit / 2, Red);
                }
            }
        }
        // Energy comes in watt-hours and is shown in kilowatt-hours with three decimals: 12345
        // shows as 12.345. It is read even when the error byte was not.
        const auto energy = read(42, 4, "energy");
        store(StatusField::EnergyWh, energy);
        if (energy)
            meter.setText(1, 2, FixedText(double(*energy) / 1000.0, 3) + QStringLiteral("  КВт * ч"));
        static const char* const powerNames[] = {"powerA", "powerB", "powerC"};
        static const char* const voltageNames[] = {"voltageA", "voltageB", "voltageC"};
        static const StatusField powerFields[] = {StatusField::PowerA, StatusField::PowerB, StatusField::PowerC};
        static const StatusField voltageFields[] = {StatusField::VoltageA, StatusField::VoltageB,
                                                    StatusField::VoltageC};
        for (int phase = 0; phase < 3; ++phase) {
            // Phase powers sit at bytes 46, 48 and 50; phase voltages at 26, 28 and 30.
            const auto watts = read(46 + 2 * phase, 2, powerNames[phase]);
            store(powerFields[phase], watts);
            if (watts)
                meter.setText(1, 3 + phase, QString::number(*watts) + QStringLiteral("  Ватт"));
            const auto volts = read(26 + 2 * phase, 2, voltageNames[phase]);
            store(voltageFields[phase], volts);
            if (volts)
                m_view.SG5.setText(1, 1 + phase, QString::number(*volts));
        }
    }

    // 8. Rectifier plant.
    void rectifier() {
        // The low nibble of byte 134 picks the table: 0 is Emerson and 1 is Huawei. Any other
        // value has no rows, so all 13 grid rows are blanked. configEcho reads the same byte as
        // RadioGroup2.
        const auto type = read(134, 1, "rectifierType");
        store(StatusField::RectifierType, type);
        if (!type)
            return;
        const int kind = int(*type & 0x0F);
        const bool emerson = kind == 0;
        const bool huawei = kind == 1;
        const std::vector<tables::RectifierRow> none;
        const auto& rows = emerson ? tables::emersonRows() : huawei ? tables::huaweiRows() : none;
        const int count = int(rows.size());

        std::optional<quint32> alarmFlags;
        std::optional<quint32> link;
        // The alarm word, the link byte and the caption are read or set only when the table has
        // rows.
        if (count > 0) {
            alarmFlags = read(54, 2, "rectifierAlarms");
            store(StatusField::RectifierAlarms, alarmFlags);
            link = read(33, 1, "links1");
            m_view.GroupBox10Caption = emerson ? QStringLiteral(" Emerson ") : QStringLiteral(" Huawei ");
        }
        // Bit 7 of byte 33 clear marks the plant as unreachable.
        const bool unreachable = link && !BitIsSet(quint8(*link), 7);

        StatusGrid& grid = m_view.SG9;
        for (int row = 1; row <= 13; ++row) {
            if (row > count) {
                grid.setText(0, row, {});
                grid.setText(1, row, {});
                grid.setRowColour(row, White);
                continue;
            }
            const auto& entry = rows[row - 1];
            grid.setText(0, row, entry.name);
            if (const auto value = read(entry.offset, entry.width, entry.name)) {
                grid.setText(1, row, rectifierValue(entry, *value, emerson));
                m_result.record.set(entry.field, rectifierNumber(entry, *value, emerson));
            }
            // Row colours: an unreachable plant makes every row yellow. Otherwise alarm bit `row`
            // (1-based, so bit 0 is never used) picks yellow or white. If either byte is missing,
            // the colour is left as it was.
            if (unreachable)
                grid.setRowColour(row, Yellow);
            else if (link && alarmFlags)
                grid.setRowColour(row, BitIsSet(quint16(*alarmFlags), row) ? Yellow : White);
        }
    }

    static double rectifierNumber(const tables::RectifierRow& row, quint32 raw, bool emerson) {
        switch (row.kind) {
        case tables::RectifierValue::Scaled:
            // Scaled values are signed; raw 1500 gives 1.5 for Emerson and 150.0 for Huawei.
            return double(qint32(raw)) / (emerson ? 1000.0 : 10.0);
        case tables::RectifierValue::Count:
            return double(qint32(raw));
        case tables::RectifierValue::Coded:
            break;
        }
        return double(raw);
    }

    static QString rectifierValue(const tables::RectifierRow& row, quint32 raw, bool emerson) {
        switch (row.kind) {
        case tables::RectifierValue::Scaled: {
            const double value = double(qint32(raw));
            return (emerson ? FixedText(value / 1000.0, 3) : FixedText(value / 10.0, 1)) + row.unit;
        }
        case tables::RectifierValue::Count:
            return QString::number(qint32(raw)) + row.unit;
        case tables::RectifierValue::Coded: {
            // A coded value shows its number followed by its code text when the value indexes the
            // code list; for example, raw 2 gives "2" plus codes[2].
            QString text = QString::number(raw);
            if (raw < row.codes->size())
                text += (*row.codes)[raw];
            return text;
        }
        }
        return {};
    }

    // 9. The configuration echo of the cable's Modbus mode.
    void configEcho() {
        ConfigEcho& echo = m_view.echo;
        // Each table entry names the echo member to fill through a member pointer.
        for (const auto& edit : ConfigEcho::edits()) {
            if (const auto v = read(edit.offset, edit.width, edit.objectName))
                echo.*edit.value = QString::number(*v);
        }
        if (const auto cabinets = read(127, 1, "RadioGroup1"))
            echo.RadioGroup1 = int(std::min<quint32>(*cabinets, 3));
        if (const auto meterType = read(40, 1, "meterType")) {
            // A meter type of 1 or 2 selects the matching button; any other value clears both.
            echo.sRadioButton1 = *meterType == 1;
            echo.sRadioButton2 = *meterType == 2;
        }
        if (const auto port = read(132, 2, "sEdit3"))
            echo.sEdit3 = QString::number(*port);
        if (const auto portMode = read(134, 1, "RadioGroup2"))
            echo.RadioGroup2 = *portMode == 0 ? 0 : 1;
    }

    StatusView& m_view;
    const DecodeContext& m_context;
    const char* m_data = nullptr;
    qsizetype m_size = 0; // hexadecimal digits of block data

    // Unset when the header could not read it; alarms and power then do nothing.
    std::optional<int> m_major;
    std::optional<int> m_minor; // after the remapping
    TemperatureLayout m_layout = TemperatureLayout::Unknown;
    bool m_extraBox2 = false;
    bool m_fullAlarmList = false;

    DecodeResult m_result;
};

} // namespace

// view is updated in place, so any field this block cannot read keeps its earlier value.
DecodeResult DecodirovanieUL(const QByteArray& block, StatusView& view, const DecodeContext& context) {
    return Decoder(block, view, context).run();
}

} // namespace zvk
