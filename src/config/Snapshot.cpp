/*
 * Saves parameter groups to a text file and reads them back, then compares a snapshot with what
 * the controller returned. The file has a header section with the format, controller ID and time,
 * then one section per group with a control=text line for each field. Choice fields are stored as
 * their item text rather than an index, so fieldText (values to file) and putField (file to
 * values) must agree. ReadSnapshot collects each section's lines and closeGroup converts and
 * checks them when the next section begins or the file ends. A fault in form stops the read, while
 * a value a write would refuse is kept and recorded in invalid.
 */
#include "config/Snapshot.h"

#include "config/Codecs.h"
#include "config/Parameters.h"

#include <QSet>

namespace zvk {

namespace {

// The first section of a file must carry this name or the file is refused.
const QByteArray HeaderSection = "zvkcfg";
// format= must equal this after trimming; any other value is refused as unsupported.
const QByteArray FormatVersion = "1";
// Used both to write and to parse taken, so a change makes older files' time fail to parse (an
// invalid QDateTime) without refusing the file.
const QString TakenFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// A snapshot is a few kilobytes; anything this large is not one.
constexpr qsizetype MaxFileSize = 1 << 20;

// Kinds whose value is an item index (two buttons for MeterType) and whose file text is the item's
// text.
bool isChoice(const ParameterField& f) {
    switch (f.kind) {
    case FieldKind::Index:
    case FieldKind::ModeBit:
    case FieldKind::PortMode:
    case FieldKind::MeterType:
        return true;
    default:
        return false;
    }
}

bool isInteger(const ParameterField& f) {
    switch (f.kind) {
    case FieldKind::Unsigned:
    case FieldKind::SignedByte:
    case FieldKind::LowByte:
    case FieldKind::Microseconds:
    case FieldKind::UnitId:
        return true;
    default:
        return false;
    }
}

// MeterType: the first button gives items[0], the second items[1], neither an empty text. Other
// choices give an empty text for a non-number or an out-of-range index such as -1.
QString fieldText(const ParameterField& f, const ParameterValues& values) {
    if (f.kind == FieldKind::MeterType) {
        if (values.value(f.control) == QLatin1String("1"))
            return f.items.value(0);
        if (values.value(f.control2) == QLatin1String("1"))
            return f.items.value(1);
        return {};
    }
    if (isChoice(f)) {
        bool ok = false;
        const int item = values.value(f.control).toInt(&ok);
        return ok && item >= 0 && item < f.items.size() ? f.items[item] : QString();
    }
    return values.value(f.control);
}

// A value longer than its field takes when typed that a read can still show, whole: -128 in a
// three-character threshold, an ID with its top bit set, a long APN.
bool readCanShow(const ParameterField& f, const QString& text) {
    if (f.kind == FieldKind::Apn)
        return true;
    const auto v = ParseInt(text);
    if (!v)
        return false;
    switch (f.kind) {
    case FieldKind::SignedByte:
        return *v >= -128 && *v <= 127;
    case FieldKind::LowByte:
        return *v >= 0 && *v <= 255;
    case FieldKind::Unsigned:
        return *v >= 0 && (f.width >= 8 || *v < (std::int64_t(1) << (4 * f.width)));
    case FieldKind::Microseconds:
        return *v >= 0 && *v <= ModbusStepsToMicros(0xFFFF);
    case FieldKind::UnitId:
        return ShownUnitIdWithTopBit(text);
    default:
        return false;
    }
}

// Label and control name together, so an error points to both the caption and the control.
QString fieldName(const ParameterGroup& group, const ParameterField& f) {
    const QString label = f.label.isEmpty() ? GroupTitle(group) : f.label.simplified();
    return label + QStringLiteral(" (") + f.control + QLatin1Char(')');
}

// An unreadable fault stops the read; a plain text only marks the snapshot invalid.
struct FieldFault {
    QString text;            // empty: the value is fine
    bool unreadable = false; // the value cannot be put into the field at all
};

// The field's file text into the values the tab's controls take, and what is wrong with it.
FieldFault putField(const ParameterGroup& group, const ParameterField& f, const QString& text,
                    ParameterValues& values) {
    // A group without a write button is never written, so its values only have to fit the
    // controls.
    const bool writable = !group.writeButton.isEmpty();
    if (isChoice(f)) {
        // An empty text means no choice (index -1); a text outside the list cannot be shown at
        // all.
        const int item = text.isEmpty() ? -1 : int(f.items.indexOf(text));
        if (!text.isEmpty() && item < 0)
            return {QStringLiteral("значение \"%1\" не из списка: %2")
                        .arg(text, f.items.join(QStringLiteral(", "))),
                    true};
        if (f.kind == FieldKind::MeterType) {
            // One item sets two buttons: item 0 gives control "1" and control2 "0", and an empty
            // choice sets both to "0".
            values[f.control] = item == 0 ? QStringLiteral("1") : QStringLiteral("0");
            values[f.control2] = item == 1 ? QStringLiteral("1") : QStringLiteral("0");
        } else {
            values[f.control] = QString::number(item);
        }
        // No choice is fine for a read-only group but would make a writable group's write refuse
        // the field.
        if (item < 0 && writable)
            return {QStringLiteral("значение не выбрано")};
        return {};
    }
    values[f.control] = text;
    // TextToEnd sends nothing in a write, so nothing is checked.
    if (!writable || f.kind == FieldKind::TextToEnd)
        return {};
    // Address and Mac have their own exact-length checks; other values may exceed the typed length
    // when a read can show them, such as -128 in a three-character field.
    if (f.maxLength > 0 && f.kind != FieldKind::Address && f.kind != FieldKind::Mac &&
        text.size() > f.maxLength && !readCanShow(f, text))
        return {QStringLiteral("длиннее %1 символов").arg(f.maxLength)};
    if (isInteger(f) && !ParseInt(text))
        return {QStringLiteral("\"%1\" не является целым числом").arg(text)};
    if (f.kind == FieldKind::Address) {
        // DecodIP sees only a 15-character text, the fixed form with three digits per byte.
        const auto ip = DecodIP(text.size() == 15 ? text : QString());
        if (text.size() != 15)
            return {QStringLiteral("\"%1\" не является адресом вида 192.168.001.010").arg(text)};
        if (const QString* error = std::get_if<QString>(&ip))
            return {*error};
    }
    // 17 characters: six pairs and five separators.
    if (f.kind == FieldKind::Mac && (text.size() != 17 || !MacDigitsValid(text)))
        return {QStringLiteral("\"%1\" не является MAC-адресом вида 00-1A-2B-3C-4D-5E").arg(text)};
    return {};
}

const ParameterGroup* groupByName(const QByteArray& name) {
    for (const ParameterGroup& g : ParameterCatalogue()) {
        if (g.name == name)
            return &g;
    }
    return nullptr;
}

} // namespace

// Linear search; null when the snapshot has no values for the group.
const ParameterValues* Snapshot::values(Group id) const {
    for (const auto& [g, v] : groups) {
        if (g == id)
            return &v;
    }
    return nullptr;
}

QString SnapshotError::describe() const {
    QStringList where;
    if (line > 0)
        where << QStringLiteral("строка %1").arg(line);
    if (!group.isEmpty())
        where << QStringLiteral("группа \"%1\"").arg(group);
    if (!field.isEmpty())
        where << QStringLiteral("поле \"%1\"").arg(field);
    return where.isEmpty() ? text : where.join(QStringLiteral(", ")) + QStringLiteral(": ") + text;
}

// A blank caption falls back on the group's wire name.
QString GroupTitle(const ParameterGroup& group) {
    const QString caption = group.caption.simplified();
    return caption.isEmpty() ? QString::fromLatin1(group.name) : caption;
}

ParameterValues SnapshotFieldTexts(const ParameterGroup& group, const ParameterValues& values) {
    ParameterValues out;
    for (const ParameterField& f : group.fields)
        out[f.control] = fieldText(f, values);
    return out;
}

// Whitespace-only texts count as empty.
bool SnapshotGroupEmpty(const ParameterGroup& group, const ParameterValues& values) {
    for (const ParameterField& f : group.fields) {
        if (!fieldText(f, values).trimmed().isEmpty())
            return false;
    }
    return true;
}

QString SnapshotFileName(const QString& controllerId, const QDateTime& now) {
    // The identifier is a signed decimal; anything else is kept out of the file name.
    QString id;
    // Only letters, digits and hyphens are kept: "-2147483648" stays whole, "12/34" becomes
    // "1234".
    for (const QChar c : controllerId) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-'))
            id += c;
    }
    if (id.isEmpty())
        id = QStringLiteral("controller");
    return id + now.toString(QStringLiteral("-yyyy-MM-dd-HHmm.")) + SnapshotSuffix;
}

QByteArray WriteSnapshot(const Snapshot& snapshot) {
    QString out;
    out += QStringLiteral("# Снимок настроек контроллера ZVK-35: вкладка \"Конфигурирование\".\n");
    out += QStringLiteral("# Одна секция на группу, одна строка \"поле=значение\" на поле.\n");
    out += QLatin1Char('[') + QString::fromLatin1(HeaderSection) + QStringLiteral("]\n");
    out += QStringLiteral("format=") + QString::fromLatin1(FormatVersion) + QLatin1Char('\n');
    out += QStringLiteral("controller=") + snapshot.controllerId + QLatin1Char('\n');
    out += QStringLiteral("taken=") + snapshot.taken.toString(TakenFormat) + QLatin1Char('\n');
    // Groups go out in catalogue order, and only those the snapshot holds.
    for (const ParameterGroup& g : ParameterCatalogue()) {
        const ParameterValues* values = snapshot.values(g.id);
        if (!values)
            continue;
        out += QStringLiteral("\n[") + QString::fromLatin1(g.name) + QStringLiteral("]\n# ") + GroupTitle(g) +
               QLatin1Char('\n');
        // The source line is a comment only; ReadSnapshot skips it and sets every group's source
        // to Snapshot.
        switch (snapshot.sources.value(g.id, ValueSource::None)) {
        case ValueSource::Read:
            out += QStringLiteral("# значения считаны из блока\n");
            break;
        case ValueSource::Snapshot:
            out += QStringLiteral("# значения из снимка\n");
            break;
        case ValueSource::Edited:
            out += QStringLiteral("# значения введены вручную\n");
            break;
        case ValueSource::None:
            break;
        }
        for (const ParameterField& f : g.fields) {
            if (!f.label.isEmpty())
                out += QStringLiteral("# ") + f.label.simplified() + QLatin1Char('\n');
            // A value never holds a line end: an edit cannot take one.
            QString text = fieldText(f, *values);
            // Each value must stay on one line, since ReadSnapshot splits the file into lines.
            text.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
            out += f.control + QLatin1Char('=') + text + QLatin1Char('\n');
        }
    }
    // UTF-8, the only encoding ReadSnapshot accepts.
    return out.toUtf8();
}

std::variant<Snapshot, SnapshotError> ReadSnapshot(const QByteArray& bytes) {
    if (bytes.size() > MaxFileSize)
        return SnapshotError{0, {}, {}, QStringLiteral("файл слишком велик для снимка настроек")};
    const QString text = QString::fromUtf8(bytes);
    // Any file that decodes to U+FFFD is refused, including one that genuinely holds that
    // character.
    if (text.contains(QChar::ReplacementCharacter))
        return SnapshotError{0, {}, {}, QStringLiteral("файл не в кодировке UTF-8")};

    Snapshot snapshot;
    bool header = false;
    bool formatSeen = false;
    const ParameterGroup* group = nullptr; // the section being read (none in the header)
    int groupLine = 0;
    QHash<QString, QString> fields; // the current group's values
    QHash<QString, int> fieldLines; // and the lines they stand on
    QSet<QByteArray> seenGroups;
    // Groups in the file's order; reordered after the last line.
    QList<std::pair<const ParameterGroup*, ParameterValues>> read;

    // A group's section is complete: every field present. A value its group would refuse to write is
    // kept (the tab shows it) and listed, and the snapshot is then never written to a controller.
    const auto closeGroup = [&]() -> std::optional<SnapshotError> {
        // Nothing to close before the first group section.
        if (!group)
            return std::nullopt;
        ParameterValues values;
        std::optional<SnapshotError> invalid;
        for (const ParameterField& f : group->fields) {
            // A missing field is a hard error reported at the section's line.
            if (!fields.contains(f.control))
                return SnapshotError{groupLine, GroupTitle(*group), fieldName(*group, f),
                                     QStringLiteral("поле отсутствует")};
            const FieldFault fault = putField(*group, f, fields.value(f.control), values);
            // The field's own line, or the section's line when none was recorded.
            const int line = fieldLines.value(f.control, groupLine);
            if (fault.unreadable)
                return SnapshotError{line, GroupTitle(*group), fieldName(*group, f), fault.text};
            // Only the first fault in a group is recorded.
            if (!fault.text.isEmpty() && !invalid)
                invalid = SnapshotError{line, GroupTitle(*group), fieldName(*group, f), fault.text};
        }
        // Group-level checks run only when every field passed and the group is writable, through
        // the same ValidateParameters and BuildParameterWrite path as a real write; trimmed drops
        // the outcome's leading space.
        if (!invalid && !group->writeButton.isEmpty()) {
            if (const auto error = ValidateParameters(*group, values)) {
                invalid = SnapshotError{groupLine, GroupTitle(*group), {}, *error};
            } else {
                const auto request = BuildParameterWrite(*group, values);
                if (const QString* failure = std::get_if<QString>(&request))
                    invalid = SnapshotError{groupLine, GroupTitle(*group), {}, failure->trimmed()};
            }
        }
        if (invalid)
            snapshot.invalid << *invalid;
        // The group is kept even when invalid, so the tab can still show it.
        read.append({group, values});
        fields.clear();
        fieldLines.clear();
        return std::nullopt;
    };

    // Split on LF; a CR before it is chopped, so CRLF files read the same.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A comment needs '#' in the first column; an indented '#' line is read as a key line.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A section line must start with '[' without leading spaces and end with ']' after
        // trimming.
        if (line.startsWith(QLatin1Char('[')) && line.trimmed().endsWith(QLatin1Char(']'))) {
            const QByteArray name = line.trimmed().mid(1).chopped(1).trimmed().toLatin1();
            if (!header) {
                if (name != HeaderSection)
                    return SnapshotError{
                        number, {}, {}, QStringLiteral("это не снимок настроек (нет секции [zvkcfg])")};
                header = true;
                continue;
            }
            // format must come before the first group section.
            if (!formatSeen)
                return SnapshotError{number, {}, {}, QStringLiteral("не указан формат снимка (format=)")};
            // The previous group is finished before the next begins, so its errors report first.
            if (const auto error = closeGroup())
                return *error;
            group = groupByName(name);
            if (!group)
                return SnapshotError{
                    number, QString::fromUtf8(name), {}, QStringLiteral("неизвестная группа")};
            if (seenGroups.contains(name))
                return SnapshotError{number, GroupTitle(*group), {}, QStringLiteral("группа повторяется")};
            seenGroups.insert(name);
            groupLine = number;
            continue;
        }
        if (!header)
            return SnapshotError{
                number, {}, {}, QStringLiteral("это не снимок настроек (нет секции [zvkcfg])")};
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // No '=' or an empty key before it.
        if (eq <= 0)
            return SnapshotError{number,
                                 group ? GroupTitle(*group) : QString(),
                                 {},
                                 QStringLiteral("строка не вида поле=значение")};
        const QString key = line.left(eq).trimmed();
        // No field holds a carriage return; a stray one is a line end of another system.
        const QString value = line.mid(eq + 1).remove(QLatin1Char('\r'));
        // Key lines before the first group section belong to the header.
        if (!group) {
            if (key == QLatin1String("format")) {
                if (value.trimmed().toLatin1() != FormatVersion)
                    return SnapshotError{
                        number,
                        {},
                        {},
                        QStringLiteral("формат снимка %1 не поддерживается").arg(value.trimmed())};
                formatSeen = true;
            } else if (key == QLatin1String("controller")) {
                snapshot.controllerId = value.trimmed();
            } else if (key == QLatin1String("taken")) {
                snapshot.taken = QDateTime::fromString(value.trimmed(), TakenFormat);
            }
            // Other header keys are informative and may be added later.
            continue;
        }
        const ParameterField* f = group->field(key);
        if (!f)
            return SnapshotError{number, GroupTitle(*group), key, QStringLiteral("неизвестное поле")};
        if (fields.contains(key))
            return SnapshotError{number, GroupTitle(*group), fieldName(*group, *f),
                                 QStringLiteral("поле повторяется")};
        fields.insert(key, value);
        fieldLines.insert(key, number);
    }
    // An empty file or one with only comments is not a snapshot.
    if (!header)
        return SnapshotError{0, {}, {}, QStringLiteral("это не снимок настроек (нет секции [zvkcfg])")};
    if (!formatSeen)
        return SnapshotError{0, {}, {}, QStringLiteral("не указан формат снимка (format=)")};
    // The last group has no following section to close it.
    if (const auto error = closeGroup())
        return *error;
    // Kept in the catalogue's order, whatever the file's order.
    for (const ParameterGroup& g : ParameterCatalogue()) {
        for (const auto& [pg, values] : read) {
            if (pg == &g) {
                snapshot.groups.append({g.id, values});
                snapshot.sources.insert(g.id, ValueSource::Snapshot);
            }
        }
    }
    return snapshot;
}

// A successful IMEI_EEPROM read wins over the status ID, and a missing sEdit7 in it falls back on
// the status ID.
QString ConnectedControllerId(const QList<GroupRead>& reads, const QString& fromStatus) {
    for (const GroupRead& r : reads) {
        if (r.group == Group::IMEI_EEPROM && r.ok)
            return r.values.value(QStringLiteral("sEdit7"), fromStatus);
    }
    return fromStatus;
}

QString OtherControllerWarning(const QString& snapshotId, const QString& connectedId) {
    // No warning when either ID is unknown or the two texts are equal.
    if (snapshotId.isEmpty() || connectedId.isEmpty() || snapshotId == connectedId)
        return {};
    return QStringLiteral("Внимание: снимок другого контроллера! ID в снимке: %1, ID подключённого блока: %2")
        .arg(snapshotId, connectedId);
}

QList<SnapshotDifference> CompareSnapshot(const Snapshot& snapshot, const QList<GroupRead>& reads) {
    QList<SnapshotDifference> rows;
    // One row per field of each group in the snapshot; groups the snapshot lacks give no rows.
    for (const auto& [id, values] : snapshot.groups) {
        const ParameterGroup& g = parameterGroup(id);
        const GroupRead* r = nullptr;
        for (const GroupRead& candidate : reads) {
            // No break: the last read of the group in reads is the one compared.
            if (candidate.group == id)
                r = &candidate;
        }
        // With no read or a failed one, the controller value stays empty and differs stays false.
        const bool failed = !r || !r->ok;
        for (const ParameterField& f : g.fields) {
            SnapshotDifference d{id,
                                 GroupTitle(g),
                                 f.label.isEmpty() ? GroupTitle(g) : f.label.simplified(),
                                 fieldText(f, values),
                                 {},
                                 failed,
                                 false};
            if (!failed) {
                d.controllerValue = fieldText(f, r->values);
                // A MAC field shows its letters in upper case whatever case the controller sends.
                d.differs = f.kind == FieldKind::Mac
                                ? d.controllerValue.compare(d.snapshotValue, Qt::CaseInsensitive) != 0
                                : d.controllerValue != d.snapshotValue;
            }
            rows << d;
        }
    }
    return rows;
}

} // namespace zvk
