#pragma once
// The eighteen parameter groups of the tab "Конфигурирование" as one table: for each group its
// command, the layout of its reply and write request, the controls its fields go to, the texts of
// its operations and the order of its checks. The exchange walks this table; the tab builds its
// controls from it and reads and fills them by the names it gives.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace zvk {

// What the tab shows in a group's controls, by control name: an edit's text as displayed (an
// untyped position of a mask edit as a space), a radio group's item index in decimal ("-1" with
// none), a radio button's state as "1" or "0".
using ParameterValues = QHash<QString, QString>;

enum class FieldKind {
    Unsigned,     // width hex digits, decimal in an edit
    SignedByte,   // 2 digits, two's complement -128..127; written as the low 8 bits
    LowByte,      // 2 digits, 0..255 both ways; written as the low 8 bits
    Index,        // 2 digits, a radio group's item (beyond the last: the last)
    Address,      // 8 digits, an address field in its 15-character form
    Mac,          // 12 characters as they stand, a MAC field with hyphens
    Apn,          // characters up to the CRC, as they stand
    TextToEnd,    // characters to the end of the line, read only
    MeterType,    // 2 digits "01"/"02", two radio buttons (control and control2)
    ModeBit,      // 2 digits, bit 0 chooses the second item; written "00"/"01"
    PortMode,     // 2 digits, 0 the first item, anything else the second
    Microseconds, // 4 digits of Modbus steps, microseconds in an edit
    UnitId,       // 8 digits, a signed 32-bit decimal in an edit
};

// How the tab shows a field.
enum class ControlKind { Edit, MaskIp, MaskMac, RadioGroup, RadioButtons, ReadOnlyEdit };

struct ParameterField {
    FieldKind kind;
    int width; // hex digits on the wire (characters for a MAC); 0 for the text fields
    QString control;
    QString label;             // the label before the control (empty: the group's own caption)
    int maxLength = 0;         // 0: no limit
    QString suffix = {};       // the unit after the control ("сек.", "мкс.")
    QStringList items = {};    // radio items, or the two buttons' captions
    int initial = -1;          // the item selected at start (-1: none)
    QString control2 = {};     // the second radio button of MeterType
    QString itemsCaption = {}; // the caption of a radio group inside the group box
};

enum class WriteOrder {
    KindValidateLinkUp, // link kind, validation, LinkUp (VT)
    LinkValidate,       // link kind and LinkUp, then validation
    ValidateLink,       // validation and conversion first, then the link (LAN)
    ConfigPort,         // LinkUp, then the link kind chooses text or Modbus (MODECONFIGPORT)
};

enum class Group {
    VT,
    PGU,
    PGT,
    PGTAKB,
    PGTFCU,
    PorMIXER,
    KOLAKB,
    MB,
    SRVAPN,
    CONSRV,
    LAN,
    TIPES,
    TIPIVP,
    MODECONFIGPORT,
    MODES,
    GENERAL_MODE,
    IMEI_EEPROM,
    IMEI_MODEMA,
};

struct ParameterGroup {
    Group id;
    QByteArray name; // "VT": the request is "ZVK+VT?" / "ZVK+VT=...", the reply "VT=..."
    QString caption; // the group box (or radio group) caption
    QString readButton;
    QString writeButton; // empty: read only
    QList<ParameterField> fields;
    int exactLength = 0; // a reply of another length is refused (0: only a minimum)
    bool crc = true;     // the reply ends in a CRC
    WriteOrder order = WriteOrder::LinkValidate;
    bool confirm = false;         // the write asks first
    bool boxIsRadioGroup = false; // the group box itself is the radio group of the one field
    // The controller's own identity (its unit ID, its MAC and addresses): copied onto another
    // controller it would make two of one. Never written back unless the engineer asks by hand.
    bool identity = false;
    QString readStart, readSuccess, writeStart, writeSuccess, noAck;

    QByteArray readRequest() const { return "ZVK+" + name + '?'; }
    QByteArray replyPrefix() const { return name + '='; }
    // Prefix, the fixed fields and the CRC: a shorter reply cannot hold the layout.
    int minimumReplyLength() const;
    const ParameterField* field(const QString& control) const;
};

const QList<ParameterGroup>& ParameterCatalogue();
const ParameterGroup& parameterGroup(Group id);

} // namespace zvk
