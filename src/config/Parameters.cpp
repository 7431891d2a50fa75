/*
 * Converts between a group's reply line, the text values of its controls and its write request,
 * and checks those values before a write. Both directions walk the catalogue row's fields in
 * order: a reply is cut at a 1-based position that advances by each field's width, and a request
 * concatenates each field's digits after the group name with no separators. shownNumber and
 * wireNumber are the two halves of the numeric conversion, so a change to a kind in one has to be
 * matched in the other. ValidateParameters runs first on a write, keyed by the window's control
 * names, and returns the first failing rule's text.
 */
#include "config/Parameters.h"

#include "config/Codecs.h"
#include "link/Frames.h"
#include "link/Outcome.h"

#include <algorithm>

namespace zvk {

QString ParameterText::fieldNotInteger(const QString& label) {
    return QStringLiteral(" Ошибка : в поле \"%1\" не целое число, запись не выполнена")
        .arg(label.simplified());
}

namespace {

// A field without its own label falls back on the group's caption, so an outcome always names
// something.
QString fieldLabel(const ParameterGroup& group, const ParameterField& field) {
    return field.label.isEmpty() ? group.caption : field.label;
}

// What a control shows for the number a numeric field carries.
QString shownNumber(const ParameterField& f, std::int32_t v) {
    switch (f.kind) {
    // Index is clamped only from above: with three items a 5 shows 2.
    case FieldKind::SignedByte:
        return QString::number(SignedByte(v));
    case FieldKind::Index:
        return QString::number(std::min<int>(v, int(f.items.size()) - 1));
    // Only the low bit shows: 3 shows 1.
    case FieldKind::ModeBit:
        return QString::number(v & 1);
    // Any nonzero number chooses the second button: 2 shows 1.
    case FieldKind::PortMode:
        return QString::number(v == 0 ? 0 : 1);
    case FieldKind::Microseconds:
        return QString::number(ModbusStepsToMicros(v));
    default: // unsigned, a low byte, the unit ID (signed 32-bit)
        return QString::number(v);
    }
}

// The digits a numeric field sends for the number its control holds (an item index for the radio
// groups).
QByteArray wireNumber(const ParameterField& f, std::int32_t v) {
    switch (f.kind) {
    // The low byte goes out in two hex digits, so -1 is sent as 255 and reads back as the same
    // byte.
    case FieldKind::SignedByte:
    case FieldKind::LowByte:
        return FormatHex(v & 0xFF, 2);
    case FieldKind::ModeBit:
        // Only index 1 sends "01"; any other index sends "00".
        return v == 1 ? "01" : "00";
    case FieldKind::Microseconds:
        // Microseconds go out as Modbus steps in four hex digits, which is why ValidateParameters
        // caps them at 0xFFFF steps.
        return FormatHex(std::int32_t(ModbusMicrosToSteps(v)), 4);
    default: // unsigned, the unit ID, an item index
        return FormatHex(v, f.width);
    }
}

// Decodes one field at the 1-based position into values; false when its digits are not digits.
bool decodeField(const ParameterField& f, const QByteArray& line, int position, int end,
                 ParameterValues& values) {
    // Address fails when GetIP finds no address, and the numeric kinds fail when HexAt finds no
    // digits; Mac, Apn, TextToEnd and MeterType never fail.
    switch (f.kind) {
    case FieldKind::Address:
        if (const auto ip = GetIP(line, position)) {
            values[f.control] = *ip;
            return true;
        }
        return false;
    case FieldKind::Mac:
        values[f.control] = MacText(line.mid(position - 1, f.width));
        return true;
    case FieldKind::Apn:
        // Apn stops at end, before the CRC digits; TextToEnd takes everything from position to the
        // line's last byte.
        values[f.control] = fromWire(line.mid(position - 1, end - (position - 1)));
        return true;
    case FieldKind::TextToEnd:
        values[f.control] = fromWire(line.mid(position - 1));
        return true;
    case FieldKind::MeterType: {
        // Only the second digit tells the type; anything else leaves both buttons as they are.
        const char type = line[position];
        if (type == '1' || type == '2') {
            values[f.control] = type == '1' ? QStringLiteral("1") : QStringLiteral("0");
            values[f.control2] = type == '2' ? QStringLiteral("1") : QStringLiteral("0");
        }
        return true;
    }
    default:
        if (const auto v = HexAt(line, position, f.width)) {
            values[f.control] = shownNumber(f, *v);
            return true;
        }
        return false;
    }
}

// A non-number or a negative index (no button chosen) gives no index, and BuildParameterWrite then
// refuses the field.
std::optional<int> itemIndex(const ParameterValues& values, const QString& control) {
    bool ok = false;
    const int index = values.value(control).toInt(&ok);
    if (!ok || index < 0)
        return std::nullopt;
    return index;
}

// A port that is not an integer is not reported here; BuildParameterWrite reports it later with
// fieldNotInteger.
std::optional<QString> portRange(const ParameterValues& values, const QString& control) {
    const auto port = ParseInt(values.value(control));
    if (port && (*port < 0 || *port > 65535))
        return ParameterErrors::PortRange;
    return std::nullopt;
}

std::optional<QString> addressError(const ParameterValues& values, const QString& control) {
    const auto decoded = DecodIP(values.value(control));
    if (const QString* error = std::get_if<QString>(&decoded))
        return *error;
    return std::nullopt;
}

} // namespace

// The text must be negative and exactly what QString::number writes: 0x80000000 shows as
// -2147483648 and passes, while "-05" or a positive number does not.
bool ShownUnitIdWithTopBit(const QString& text) {
    const auto v = ParseInt(text);
    return v && *v < 0 && QString::number(*v) == text;
}

std::variant<ParameterValues, QString> DecodeParameterReply(const ParameterGroup& group,
                                                            const QByteArray& line) {
    // Checks run as length, CRC, then minimum length, so a reply that is both too long and corrupt
    // reports its length.
    if (group.exactLength && line.size() != group.exactLength)
        return Outcome::BadLength;
    if (group.crc && !CheckCRC(line))
        return Outcome::BadCrc;
    // A reply with a right CRC may still be too short for the layout: it is never read past its end.
    if (line.size() < group.minimumReplyLength())
        return Outcome::BadLength;
    // With a CRC, a 40-character line gives end 36, keeping the four CRC digits out of Apn.
    const int end = int(line.size()) - (group.crc ? 4 : 0);
    // The first field starts just after the prefix: a 10-character prefix puts it at position 11.
    int position = int(group.replyPrefix().size()) + 1;
    ParameterValues values;
    for (const ParameterField& f : group.fields) {
        if (!decodeField(f, line, position, end, values))
            return ParameterText::BadDigits + fromWire(line);
        position += f.width;
    }
    return values;
}

std::variant<QByteArray, QString> BuildParameterWrite(const ParameterGroup& group,
                                                      const ParameterValues& values) {
    // Fields follow each other with no separator, so a value wider than its field would shift
    // every later field.
    QByteArray request = "ZVK+" + group.name + '=';
    for (const ParameterField& f : group.fields) {
        const QString text = values.value(f.control);
        switch (f.kind) {
        case FieldKind::Unsigned:
        case FieldKind::UnitId:
        case FieldKind::SignedByte:
        case FieldKind::LowByte:
        // These kinds send the parsed number; text such as "12a" or an empty box refuses the
        // write.
        case FieldKind::Microseconds: {
            const auto v = ParseInt(text);
            if (!v)
                return ParameterText::fieldNotInteger(fieldLabel(group, f));
            request += wireNumber(f, *v);
            break;
        }
        // These kinds are radio groups whose value is an item index.
        case FieldKind::Index:
        case FieldKind::PortMode:
        case FieldKind::ModeBit: {
            const auto index = itemIndex(values, f.control);
            if (!index)
                return ParameterText::fieldNotInteger(fieldLabel(group, f));
            request += wireNumber(f, *index);
            break;
        }
        case FieldKind::Address: {
            const auto decoded = DecodIP(text);
            if (const QString* error = std::get_if<QString>(&decoded))
                return QLatin1Char(' ') + *error;
            // Four bytes, each in two hex digits.
            for (std::uint8_t byte : std::get<IpBytes>(decoded))
                request += FormatHex(byte, 2);
            break;
        }
        case FieldKind::Mac:
            request += MacWire(text);
            break;
        case FieldKind::Apn:
            request += toWire(text);
            break;
        case FieldKind::MeterType:
            // Neither button chosen (a status block with another meter type) sends no digits at all.
            if (values.value(f.control) == QLatin1String("1"))
                request += "01";
            else if (values.value(f.control2) == QLatin1String("1"))
                request += "02";
            break;
        // TextToEnd adds no digits to the request.
        case FieldKind::TextToEnd:
            break;
        }
    }
    return AddCRC(request);
}

std::optional<QString> ValidateParameters(const ParameterGroup& group, const ParameterValues& values) {
    namespace E = ParameterErrors;
    // All listed controls must parse or the whole group fails with one text; the vector keeps the
    // listed order.
    const auto ints = [&](std::initializer_list<const char*> controls) {
        std::vector<std::int32_t> out;
        for (const char* c : controls) {
            const auto v = ParseInt(values.value(QString::fromLatin1(c)));
            if (!v)
                return std::optional<std::vector<std::int32_t>>();
            out.push_back(*v);
        }
        return std::optional(out);
    };
    switch (group.id) {
    case Group::VT: {
        const auto t = ints({"Edit25", "Edit27", "Edit28"});
        if (!t)
            return E::VtChars;
        // The upper bound is checked on all three before any minimum: 300, 5, 5 reports the 255
        // limit rather than a minimum.
        if (std::any_of(t->begin(), t->end(), [](std::int32_t v) { return v > 255; }))
            return E::VtAbove;
        if ((*t)[0] < 20)
            return E::VtRegistration;
        if ((*t)[1] < 5)
            return E::VtConnect;
        if ((*t)[2] < 5)
            return E::VtHold;
        return std::nullopt;
    }
    case Group::PGU: {
        const auto v = ints({"Edit10", "Edit13", "Edit20"});
        if (!v)
            return E::PguChars;
        const std::int32_t upper = (*v)[0], lower = (*v)[1], hysteresis = (*v)[2];
        if (upper > 300 || lower > 300)
            return E::PguAbove;
        if (upper < 100 || lower < 100)
            return E::PguBelow;
        // Upper must be strictly above 220 and lower strictly below: 230 and 210 pass, 220 as
        // upper fails.
        if (upper <= 220 || lower >= 220)
            return E::PguAround;
        // The hysteresis goes on the wire as one byte.
        if (hysteresis < 0 || hysteresis > 255)
            return E::PguHysteresis;
        return std::nullopt;
    }
    case Group::PGT:
    case Group::PGTAKB:
    case Group::PGTFCU:
    case Group::PorMIXER:
        // These groups only need every field to be an integer; no range is checked.
        for (const ParameterField& f : group.fields) {
            if (!ParseInt(values.value(f.control)))
                return E::ThresholdChars;
        }
        return std::nullopt;
    case Group::MB: {
        const auto micros = ParseInt(values.value(QStringLiteral("Edit2")));
        if (!micros)
            return E::MbChars;
        // Exactly the range the error box names: 4 551 042 to 4 551 076 would round to the same
        // 65 535 steps, but the field would then read back another number than was written.
        if (*micros < 0 || *micros > ModbusStepsToMicros(0xFFFF))
            return E::MbRange;
        return std::nullopt;
    }
    case Group::SRVAPN:
    case Group::CONSRV: {
        // The first field is the address and the second the port.
        const QString address = group.fields[0].control;
        if (auto error = addressError(values, address))
            return error;
        return portRange(values, group.fields[1].control);
    }
    case Group::LAN:
        // MAC first, then the three addresses in order, then the port.
        if (!MacDigitsValid(values.value(QStringLiteral("sMaskEdit6"))))
            return E::MacChars;
        for (const char* c : {"sMaskEdit7", "sMaskEdit8", "sMaskEdit9"}) {
            if (auto error = addressError(values, QString::fromLatin1(c)))
                return error;
        }
        return portRange(values, QStringLiteral("sEdit5"));
    case Group::IMEI_EEPROM: {
        const QString id = values.value(QStringLiteral("sEdit7"));
        // Eight characters as typed; or the negative decimal a read shows for an ID with its top
        // bit set (up to 11 characters), which goes back as it came.
        if (id.size() != 8 && !ShownUnitIdWithTopBit(id))
            return E::IdLength;
        // Length is checked before characters, so "1234567x" reports characters and "1234567"
        // reports length.
        if (!ParseInt(id))
            return E::IdChars;
        return std::nullopt;
    }
    // These groups have no checks before a write.
    case Group::KOLAKB:
    case Group::TIPES:
    case Group::TIPIVP:
    case Group::MODECONFIGPORT:
    case Group::MODES:
    case Group::GENERAL_MODE:
    case Group::IMEI_MODEMA:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zvk
