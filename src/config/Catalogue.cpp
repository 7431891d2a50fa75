/*
 * Builds a fixed table of parameter groups, one per controller setting. Each group records its
 * form controls and read/write buttons, its fields in wire order with kind, width and length
 * limits, and the status texts shown around a read and a write. build() assembles the groups
 * through small helpers and lambdas that apply a shared text set, then fills any empty no-ack text
 * in a final pass. ParameterCatalogue() keeps the result in a function-local static, so every
 * caller sees the same list. parameterGroup() and ParameterGroup::field() are linear lookups into
 * it, and minimumReplyLength() adds up field widths to give a group's shortest expected reply.
 */
#include "config/Catalogue.h"

#include "link/Outcome.h"

namespace zvk {

namespace {

// Texts shared by several groups, exactly as the controller's operators know them.
namespace Texts {
// These four are references to Outcome's own strings rather than copies, so catalogue groups and
// Outcome show the same text objects.
const QString& NoAck = Outcome::NoAck;
const QString& NoReply = Outcome::NoReply;
const QString& ValuesRead = Outcome::ValuesRead;
const QString TimeoutsRead = QStringLiteral(" Запрос значений таймаутов ...");
const QString TimeoutsReadOk = QStringLiteral(" Значения таймаутов успешно считаны.");
const QString TimeoutsWrite = QStringLiteral(" Запись значений таймаутов ...");
const QString& TimeoutsWriteOk = Outcome::TimeoutsWritten;
const QString ThresholdsReadU = QStringLiteral(" Запрос значений порогов и гистерезисов U...");
const QString ThresholdsRead = QStringLiteral(" Запрос значений порогов и гистерезисов ...");
const QString ThresholdsWrite = QStringLiteral(" Запись порогов и гистерезисов ...");
const QString ThresholdsWriteOk = QStringLiteral(" Запись порогов и гистерезисов прошла успешно.");
const QString WriteOk = QStringLiteral(" Запись прошла успешно.");
const QString Request = QStringLiteral(" Запрос ...");
const QString& ValuesWrite = Outcome::ValuesWriting;
const QString ValuesWriteOk = QStringLiteral(" Запись значений успешно выполнена.");
const QString GprsRead = QStringLiteral(" Запрос параметров GPRS/server ...");
const QString GprsReadOk = QStringLiteral(" Все параметры настройки GPRS/server успешно считаны.");
const QString GprsWrite = QStringLiteral(" Запись параметров GPRS/server ...");
const QString GprsWriteOk = QStringLiteral(" Параметры GPRS/server успешно записаны.");
} // namespace Texts

// Button names are converted from Latin-1. An empty write name, as IMEI_MODEMA passes, gives an
// empty writeButton. Members not set here keep their defaults.
ParameterGroup makeGroup(Group id, const char* name, const QString& caption, const char* read,
                         const char* write) {
    ParameterGroup g;
    g.id = id;
    g.name = name;
    g.caption = caption;
    g.readButton = QString::fromLatin1(read);
    g.writeButton = QString::fromLatin1(write);
    return g;
}

// Sets only the four status texts. The no-ack text is set separately, either by the caller or by
// the final pass in build().
void setTexts(ParameterGroup& g, const QString& readStart, const QString& readSuccess,
              const QString& writeStart, const QString& writeSuccess) {
    g.readStart = readStart;
    g.readSuccess = readSuccess;
    g.writeStart = writeStart;
    g.writeSuccess = writeSuccess;
}

// The width counts toward minimumReplyLength(). maxLength defaults to 0 and suffix to empty, which
// is how most address and signed fields are created.
ParameterField edit(FieldKind kind, int width, const char* control, const QString& label, int maxLength = 0,
                    const QString& suffix = {}) {
    ParameterField f;
    f.kind = kind;
    f.width = width;
    f.control = QString::fromLatin1(control);
    f.label = label;
    f.maxLength = maxLength;
    f.suffix = suffix;
    return f;
}

// Every choice field has width 2 and no label. initial is an index into items, so the meter type's
// 1 selects its second item.
ParameterField choice(FieldKind kind, const char* control, const QStringList& items, int initial,
                      const QString& itemsCaption = {}) {
    ParameterField f = edit(kind, 2, control, {});
    f.items = items;
    f.initial = initial;
    f.itemsCaption = itemsCaption;
    return f;
}

// The seven temperature fields of a cabinet, in wire order.
QList<ParameterField> cabinetFields(const std::array<const char*, 7>& controls) {
    // The labels are static, so they are built once. Index i pairs controls[i] with labels[i], so
    // callers must list their controls in this label order, not in the numeric order of the
    // control names.
    static const std::array<QString, 7> labels{
        QStringLiteral("Верхний аварийный порог T, °C:"),
        QStringLiteral("Нижний аварийный порог T, °C:"),
        QStringLiteral("Гистерезис T, °C:"),
        QStringLiteral("Порог включения нагревателя, °C:"),
        QStringLiteral("Порог отключения нагревателя, °C:"),
        QStringLiteral("Порог включения охладителя, °C:"),
        QStringLiteral("Порог отключения охладителя, °C:"),
    };
    QList<ParameterField> fields;
    // Each temperature field is a signed byte of width 2, limited to three typed characters (for
    // example "-40").
    for (std::size_t i = 0; i < controls.size(); ++i)
        fields.append(edit(FieldKind::SignedByte, 2, controls[i], labels[i], 3));
    return fields;
}

ParameterField timeField(const char* control, const QString& label) {
    // All three VT fields are unsigned, width 2, at most three characters, with a seconds suffix.
    return edit(FieldKind::Unsigned, 2, control, label, 3, QStringLiteral("сек."));
}

// The order of appends here fixes the catalogue order. The lambdas capture c by reference and
// append their group to it directly.
QList<ParameterGroup> build() {
    using K = FieldKind;
    QList<ParameterGroup> c;

    ParameterGroup vt =
        makeGroup(Group::VT, "VT", QStringLiteral("Настройка времён и таймаутов"), "sBitBtn15", "sBitBtn16");
    vt.fields = {timeField("Edit25", QStringLiteral("Время регистрации модуля в GSM-сети (после вкл.) :")),
                 timeField("Edit27", QStringLiteral("Время ожидания CONNECT (в CSD) :")),
                 timeField("Edit28", QStringLiteral("Время безопросного поддержания CSD-соединения :"))};
    // In the groups built here, only VT sets exactLength, and VT and LAN are the only groups whose
    // write order is changed here.
    vt.exactLength = 13;
    vt.order = WriteOrder::KindValidateLinkUp;
    setTexts(vt, Texts::TimeoutsRead, Texts::TimeoutsReadOk, Texts::TimeoutsWrite, Texts::TimeoutsWriteOk);
    c << vt;

    ParameterGroup pgu = makeGroup(Group::PGU, "PGU", QStringLiteral(" Напряжения: пороги и гистерезисы "),
                                   "sBitBtn11", "sBitBtn12");
    // The field widths 3, 3 and 2 add 8 to this group's minimum reply length.
    pgu.fields = {edit(K::Unsigned, 3, "Edit10", QStringLiteral("Верхний аварийный порог AC, В:"), 3),
                  edit(K::Unsigned, 3, "Edit13", QStringLiteral("Нижний аварийный порог AC, В:"), 3),
                  edit(K::Unsigned, 2, "Edit20", QStringLiteral("Гистерезис AC, В:"), 2)};
    setTexts(pgu, Texts::ThresholdsReadU, Texts::ValuesRead,
             QStringLiteral(" Запись порогов и гистерезисов U..."), Texts::WriteOk);
    c << pgu;

    // Each threshold group shares the same generic read and write texts. The field list is moved
    // in rather than copied.
    const auto thresholds = [&](Group id, const char* name, const QString& caption, const char* read,
                                const char* write, QList<ParameterField> fields) {
        ParameterGroup g = makeGroup(id, name, caption, read, write);
        g.fields = std::move(fields);
        setTexts(g, Texts::ThresholdsRead, Texts::ValuesRead, Texts::ThresholdsWrite,
                 Texts::ThresholdsWriteOk);
        c << g;
    };
    // This control list follows the label order. For example, Edit4 is the fourth entry, so it
    // becomes the heater switch-on threshold.
    thresholds(Group::PGT, "PGT", QStringLiteral("Температура: аппаратный шкаф "), "sBitBtn3", "sBitBtn5",
               cabinetFields({"Edit8", "Edit9", "Edit11", "Edit4", "Edit6", "Edit7", "Edit5"}));
    thresholds(Group::PGTAKB, "PGTAKB", QStringLiteral("Температура: аккумуляторные шкафы "), "sBitBtn1",
               "sBitBtn2",
               cabinetFields({"Edit16", "Edit17", "Edit18", "Edit12", "Edit14", "Edit15", "Edit19"}));
    thresholds(
        Group::PGTFCU, "PGTFCU", QStringLiteral(" Температура: Фрикулинг "), "sBitBtn31", "sBitBtn32",
        {edit(K::SignedByte, 2, "Edit21", QStringLiteral("Порог включения вентилятора фрикулинга, °C:")),
         edit(K::SignedByte, 2, "Edit22", QStringLiteral("Порог отключения вентилятора фрикулинга, °C:")),
         edit(K::SignedByte, 2, "Edit23", QStringLiteral("Нижний порог применения фрикулинга, °C:"))});
    // The mixer fields use LowByte instead of SignedByte, and both are width 2 with no length
    // limit.
    thresholds(Group::PorMIXER, "PorMIXER", QStringLiteral(" Температура: Воздушный миксер "), "sBitBtn76",
               "sBitBtn77",
               {edit(K::LowByte, 2, "Edit66", QStringLiteral("Порог вкл. миксера, °C (дельта):")),
                edit(K::LowByte, 2, "Edit67", QStringLiteral("Порог выкл. миксера, °C (дельта):"))});

    const auto modeGroup = [&](Group id, const char* name, const QString& caption, const char* read,
                               const char* write, ParameterField field) {
        ParameterGroup g = makeGroup(id, name, caption, read, write);
        g.fields = {std::move(field)};
        setTexts(g, Texts::Request, Texts::ValuesRead, Texts::ValuesWrite, Texts::ValuesWriteOk);
        c << g;
    };
    // Single-field groups that take the generic request and value texts. KOLAKB starts on its
    // first item, one cabinet.
    modeGroup(Group::KOLAKB, "KOLAKB", QStringLiteral(" Конфигурация аккумуляторных шкафов"), "sBitBtn8",
              "sBitBtn13",
              choice(K::Index, "RadioGroup1",
                     {QStringLiteral("1 аккумуляторный шкаф"), QStringLiteral("2 аккумуляторных шкафа"),
                      QStringLiteral("3 аккумуляторных шкафа"), QStringLiteral("4 аккумуляторных шкафа")},
                     0));

    ParameterGroup mb =
        makeGroup(Group::MB, "MB", QStringLiteral("Настройка таймаута ModBus "), "sBitBtn20", "sBitBtn24");
    // Width 4 and a seven-character limit, which is enough for the largest value the label allows,
    // 4550000.
    mb.fields = {edit(
        K::Microseconds, 4, "Edit2",
        QStringLiteral("Таймаут ответа по локальной шине Modbus :\n(максимум до 4 550 000 мкс, шаг 70 мкс)"),
        7, QStringLiteral("мкс."))};
    setTexts(mb, Texts::TimeoutsRead, Texts::TimeoutsReadOk, Texts::TimeoutsWrite, Texts::TimeoutsWriteOk);
    c << mb;

    // Network groups ask for confirmation and use the no-reply text instead of no-ack. The
    // returned pointer is the address of the appended element, and none of the calls here use it.
    const auto network = [&](Group id, const char* name, const QString& caption, const char* read,
                             const char* write, QList<ParameterField> fields) {
        ParameterGroup g = makeGroup(id, name, caption, read, write);
        g.fields = std::move(fields);
        g.confirm = true;
        setTexts(g, Texts::GprsRead, Texts::GprsReadOk, Texts::GprsWrite, Texts::GprsWriteOk);
        g.noAck = Texts::NoReply;
        c << g;
        return &c.last();
    };
    network(Group::SRVAPN, "SRVAPN", QStringLiteral("Настройки параметров GPRS и сервера"), "sBitBtn4",
            "sBitBtn14",
            {edit(K::Address, 8, "sMaskEdit1", QStringLiteral("IP server :")),
             edit(K::Unsigned, 4, "sEdit2", QStringLiteral("PORT server :"), 5),
             edit(K::Apn, 0, "sEdit6", QStringLiteral("APN GPRS :"), 20)});
    network(Group::CONSRV, "CONSRV", QStringLiteral("Настройки сокета CONFIG-сервера"), "sBitBtn26",
            "sBitBtn27",
            {edit(K::Address, 8, "sMaskEdit2", QStringLiteral("IP server :")),
             edit(K::Unsigned, 4, "sEdit3", QStringLiteral("PORT server :"), 5)});
    network(Group::LAN, "LAN", QStringLiteral(" Настройки LAN-интерфейса блока "), "sBitBtn66", "sBitBtn67",
            {edit(K::Mac, 12, "sMaskEdit6", QStringLiteral("MAC-адрес (hex-формат):")),
             edit(K::Address, 8, "sMaskEdit7", QStringLiteral("Маска подсети :")),
             edit(K::Address, 8, "sMaskEdit8", QStringLiteral("IP шлюза :")),
             edit(K::Address, 8, "sMaskEdit9", QStringLiteral("IP блока :")),
             edit(K::Unsigned, 4, "sEdit5", QStringLiteral("PORT блока (server) :"), 5)});
    // c.last() is LAN at this point because network() has just appended it. These two settings
    // apply only to LAN.
    c.last().order = WriteOrder::ValidateLink;
    c.last().identity = true;

    // The meter type uses two separate radio buttons. control2 names the second one, so field()
    // finds this field by either name.
    ParameterField meter = choice(K::MeterType, "sRadioButton1",
                                  {QStringLiteral("Энергомера"), QStringLiteral("Меркурий-230")}, 1);
    meter.control2 = QStringLiteral("sRadioButton2");
    modeGroup(Group::TIPES, "TIPES", QStringLiteral(" Тип электросчётчика "), "sBitBtn6", "sBitBtn7", meter);
    modeGroup(Group::TIPIVP, "TIPIVP", QStringLiteral(" Тип ИВП  "), "sBitBtn29", "sBitBtn30",
              choice(K::Index, "RadioGroup3", {QStringLiteral("Emerson"), QStringLiteral("Huawei")}, 1));
    // Runs after the TIPIVP append, so only TIPIVP, not TIPES, gets the radio-group flag.
    c.last().boxIsRadioGroup = true;

    ParameterGroup port = makeGroup(Group::MODECONFIGPORT, "MODECONFIGPORT",
                                    QStringLiteral(" Режим работы конфигурационного порта контроллера "),
                                    "sBitBtn23", "sBitBtn28");
    // The config-port group has its own field kind and write order, and its box is a radio group.
    port.fields = {choice(K::PortMode, "RadioGroup2",
                          {QStringLiteral("Режим Modbus"), QStringLiteral("Режим конфигурационный")}, 1)};
    port.order = WriteOrder::ConfigPort;
    port.boxIsRadioGroup = true;
    // Reuses the voltage-threshold read text, but gives its own short write text.
    setTexts(port, Texts::ThresholdsReadU, Texts::ValuesRead, QStringLiteral(" Запись ..."), Texts::WriteOk);
    c << port;

    modeGroup(Group::MODES, "MODES", QStringLiteral(" Настройки "), "sBitBtn54", "sBitBtn55",
              choice(K::ModeBit, "sRadioGroup2", {QStringLiteral("прямой"), QStringLiteral("инверсный")}, 0,
                     QStringLiteral(" режим TQ7760-16 ")));
    modeGroup(Group::GENERAL_MODE, "GENERAL_MODE", QStringLiteral(" Режим работы блока "), "sBitBtn68",
              "sBitBtn69",
              choice(K::Index, "sRadioGroup3",
                     {QStringLiteral("0 - LAN-server"), QStringLiteral("1 - LAN/GPRS-client"),
                      QStringLiteral("2 - GPRS-client")},
                     0));

    ParameterGroup id = makeGroup(Group::IMEI_EEPROM, "IMEI_EEPROM", QStringLiteral(" ID блока (EEPROM) "),
                                  "sBitBtn70", "sBitBtn71");
    // A single unlabeled field, width 8 with at most eight characters, marked as identity like
    // LAN.
    id.fields = {edit(K::UnitId, 8, "sEdit7", {}, 8)};
    setTexts(id, Texts::GprsRead, Texts::GprsReadOk, QStringLiteral(" Запись параметров  ..."),
             Texts::GprsWriteOk);
    id.noAck = Texts::NoReply;
    id.identity = true;
    c << id;

    ParameterGroup imei =
        makeGroup(Group::IMEI_MODEMA, "IMEI_MODEMA", QStringLiteral(" IMEI GSM-модуля "), "sBitBtn72", "");
    // The IMEI group has no write button and no write texts. Its one field has width 0 and crc is
    // off, so its minimum reply length is just the prefix.
    imei.fields = {edit(K::TextToEnd, 0, "sEdit8", {})};
    imei.crc = false;
    imei.readStart = Texts::GprsRead;
    imei.readSuccess = QStringLiteral(" Все параметры успешно считаны.");
    c << imei;

    // Any group that did not set its own text gets the generic no-ack text. The network and ID
    // groups keep the no-reply text they set earlier.
    for (ParameterGroup& g : c) {
        if (g.noAck.isEmpty())
            g.noAck = Texts::NoAck;
    }
    return c;
}

} // namespace

// Worked example for PGU with crc set: prefix size + 4 + 3 + 3 + 2, which is the prefix plus 12.
int ParameterGroup::minimumReplyLength() const {
    int length = int(replyPrefix().size()) + (crc ? 4 : 0);
    for (const ParameterField& f : fields)
        length += f.width;
    return length;
}

// Returns a pointer into this group's own field list. The first field whose primary or second
// control matches wins, and nullptr means no field uses that name.
const ParameterField* ParameterGroup::field(const QString& control) const {
    for (const ParameterField& f : fields) {
        if (f.control == control || f.control2 == control)
            return &f;
    }
    return nullptr;
}

const QList<ParameterGroup>& ParameterCatalogue() {
    // A function-local static is initialized once, thread-safely, on first call, so build() runs
    // exactly once.
    static const QList<ParameterGroup> catalogue = build();
    return catalogue;
}

// Linear search over the catalogue that returns the first group with a matching id.
const ParameterGroup& parameterGroup(Group id) {
    for (const ParameterGroup& g : ParameterCatalogue()) {
        if (g.id == id)
            return g;
    }
    // Q_UNREACHABLE marks this path as impossible, so passing an id that build() never added has
    // no defined result.
    Q_UNREACHABLE();
}

} // namespace zvk
