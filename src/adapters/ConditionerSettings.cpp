/*
 * Holds the write buttons of the conditioner's settings tab as one static table, where each button
 * has checks and register writes. ValidateSetting runs a button's checks in table order and stops
 * at the first failure. SettingWrites then turns its registers into RegisterWrites, and it must
 * come second, because it reads any unparsable field as 0. DecimalTenths parses decimal fields
 * exactly into tenths, and CondishWrite builds the controller's CONDISH write request.
 */
#include "adapters/ConditionerSettings.h"

#include "config/Codecs.h"
#include "link/Frames.h"

#include <algorithm>

namespace zvk {

namespace {

// Integer and decimal checks apply to every listed field. Their min and max stay 0 and are not
// used.
FieldCheck integers(QStringList fields, const QString& message) {
    return FieldCheck{FieldCheck::Integer, std::move(fields), message, 0, 0};
}
FieldCheck decimals(QStringList fields, const QString& message) {
    return FieldCheck{FieldCheck::Decimal, std::move(fields), message, 0, 0};
}
// An inclusive range on one field, tested after parsing it as an integer.
FieldCheck range(const QString& field, int min, int max, const QString& message) {
    return FieldCheck{FieldCheck::Range, {field}, message, min, max};
}
// A byte with a field name takes that field's value. A byte with an empty name takes the constant.
ByteFrom field(const QString& name) {
    return ByteFrom{name, 0};
}
ByteFrom constant(int value) {
    return ByteFrom{QString(), value};
}
// A register whose high and low bytes come separately from fields or constants.
SettingRegister bytes(int reg, int waitS, ByteFrom hi, ByteFrom lo) {
    return SettingRegister{reg, waitS, QString(), std::move(hi), std::move(lo)};
}
// A register filled entirely by one decimal field, sent as tenths.
SettingRegister tenths(int reg, int waitS, const QString& field) {
    return SettingRegister{reg, waitS, field, ByteFrom{}, ByteFrom{}};
}

QString e(int n) {
    return QStringLiteral("Edit%1").arg(n);
}

// A field that does not parse gives 0, and only the low 8 bits are kept. For example, "300" gives
// 300 & 0xFF = 44.
int byteValue(const ByteFrom& from, const FieldValues& values) {
    if (from.field.isEmpty())
        return from.constant;
    return ParseInt(values.value(from.field)).value_or(0) & 0xFF;
}

} // namespace

const QList<SettingButton>& ConditionerSettingButtons() {
    using namespace ConditionerText;
    constexpr int Five = 5;
    // Built once on the first call, so the pointers that conditionerSettingButton returns stay
    // valid. In bytes, the first ByteFrom is the high byte: for sBitBtn45, Edit30 is high and
    // Edit29 is low.
    static const QList<SettingButton> buttons{
        {QStringLiteral("sBitBtn45"),
         {integers({e(29), e(30)}, Chars)},
         {bytes(0x05, Five, field(e(30)), field(e(29)))}},
        {QStringLiteral("sBitBtn46"),
         {integers({e(31), e(32)}, Chars)},
         {bytes(0x07, Five, field(e(32)), field(e(31)))}},
        {QStringLiteral("sBitBtn47"),
         {integers({e(33)}, Chars)},
         {bytes(0x08, Five, constant(0), field(e(33)))}},
        {QStringLiteral("sBitBtn48"),
         {decimals({e(46), e(47)}, Chars), integers({e(34)}, Chars)},
         {tenths(0x15, Five, e(46)), tenths(0x16, Five, e(47)),
          bytes(0x06, Five, constant(0), field(e(34)))}},
        {QStringLiteral("sBitBtn49"),
         {integers({e(35), e(36), e(37), e(38)}, CharsSpaced)},
         {bytes(0x09, ReplyWait, field(e(35)), field(e(36))),
          bytes(0x0A, ReplyWait, field(e(37)), field(e(38)))}},
        {QStringLiteral("sBitBtn50"),
         {integers({e(40)}, Chars), range(e(40), 1, 5, SpeedRange)},
         {bytes(0x18, ReplyWait, constant(0), field(e(40)))}},
        {QStringLiteral("sBitBtn52"),
         {decimals({e(48), e(49)}, RefrigerantChars), integers({e(50)}, PeriodChars),
          range(e(50), 1, 60, PeriodRange)},
         {tenths(0x13, ReplyWait, e(48)), tenths(0x14, ReplyWait, e(49)),
          bytes(0x17, Five, constant(0), field(e(50)))}},
        {QStringLiteral("sBitBtn65"),
         {integers({e(60)}, CharsSpaced)},
         {bytes(0x12, ReplyWait, field(e(60)), constant(FixedFanSpeed))}},
        {QStringLiteral("sBitBtn64"), {}, {bytes(0x19, ReplyWait, constant(0), constant(1))}},
        {QStringLiteral("sBitBtn63"), {}, {bytes(0x19, ReplyWait, constant(0), constant(0))}},
        {QStringLiteral("sBitBtn62"),
         {integers({e(64), e(65)}, Chars)},
         {bytes(0x1B, Five, field(e(64)), field(e(65)))}},
    };
    return buttons;
}

const SettingButton* conditionerSettingButton(const QString& name) {
    // A linear search that returns the first button with that name, or nullptr when none matches.
    for (const SettingButton& b : ConditionerSettingButtons()) {
        if (b.name == name)
            return &b;
    }
    return nullptr;
}

std::optional<std::int64_t> DecimalTenths(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    // A sign is accepted only as the first character after trimming. Rounding works on the
    // magnitude, and the sign is applied at the end.
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    QString whole;
    QString fraction;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // A second '.' falls through to the else branch, so "1.2.3" gives no value.
        if (c == u'.' && !point) {
            point = true;
        } else if (c >= u'0' && c <= u'9') {
            (point ? fraction : whole) += c;
        } else {
            return std::nullopt;
        }
    }
    // Leading zeros are stripped before the nine-digit limit is checked, so "0000000001" counts as
    // one digit.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    // "." and an empty text give no value. ".5" is accepted, because the empty whole part reads as
    // 0, which gives 5.
    if ((whole.isEmpty() && fraction.isEmpty()) || whole.size() > 9)
        return std::nullopt;
    // For "12.35", whole is "12" and fraction is "35", so tenths starts at 123.
    std::int64_t tenths = whole.toLongLong() * 10 + (fraction.isEmpty() ? 0 : fraction[0].digitValue());
    // The digits after the tenths decide the rounding: above a half up, an exact half to even.
    const QString rest = fraction.mid(1);
    if (!rest.isEmpty()) {
        const int first = rest[0].digitValue();
        const QString after = rest.mid(1);
        const bool moreThanFive =
            std::any_of(after.cbegin(), after.cend(), [](QChar c) { return c != u'0'; });
        // For "12.35", first is 5 with nothing after it, and 123 is odd, so the result rounds up
        // to 124. For "12.25", 122 is even and stays. For "12.251", the trailing 1 rounds it up to
        // 123.
        if (first > 5 || (first == 5 && (moreThanFive || (tenths & 1))))
            ++tenths;
    }
    return negative ? -tenths : tenths;
}

std::optional<QString> ValidateSetting(const SettingButton& button, const FieldValues& values) {
    // Checks run in table order, and the fields of each check in list order. The first failing
    // field returns its check's message, and a button with no checks always passes.
    for (const FieldCheck& check : button.checks) {
        for (const QString& f : check.fields) {
            const QString text = values.value(f);
            bool ok = false;
            switch (check.kind) {
            case FieldCheck::Integer:
                ok = ParseInt(text).has_value();
                break;
            case FieldCheck::Decimal:
                ok = DecimalTenths(text).has_value();
                break;
            case FieldCheck::Range: {
                const auto n = ParseInt(text);
                // Both bounds are inclusive, so for the speed field 1 and 5 pass and 0 or 6 fail.
                ok = n && *n >= check.min && *n <= check.max;
                break;
            }
            }
            if (!ok)
                return check.message;
        }
    }
    return std::nullopt;
}

QList<RegisterWrite> SettingWrites(const SettingButton& button, const FieldValues& values) {
    QList<RegisterWrite> writes;
    for (const SettingRegister& r : button.writes) {
        if (!r.tenths.isEmpty()) {
            // A negative value goes out as its low 16 bits in two's complement. For example,
            // "-1.5" is -15, which is 0xFFF1, sent as high 0xFF and low 0xF1, while "12.3" is sent
            // as 0 and 123.
            const int word = int(DecimalTenths(values.value(r.tenths)).value_or(0) & 0xFFFF);
            writes.append(RegisterWrite{r.reg, word >> 8, word & 0xFF, r.waitS});
        } else {
            writes.append(RegisterWrite{r.reg, byteValue(r.hi, values), byteValue(r.lo, values), r.waitS});
        }
    }
    return writes;
}

std::optional<QByteArray> CondishWrite(const QString& edit62, const QString& edit63) {
    const auto a = ParseInt(edit62);
    const auto b = ParseInt(edit63);
    if (!a || !b)
        return std::nullopt;
    // Each field keeps its low 8 bits as two hex digits after the prefix, and AddCRC appends the
    // CRC.
    return AddCRC("ZVK+CONDISH=" + FormatHex(*a & 0xFF, 2) + FormatHex(*b & 0xFF, 2));
}

} // namespace zvk
