// Snapshot files of the tab "Конфигурирование": every group through a file and back, the files that
// are no snapshot, values their group refuses, and the comparison with what a controller returned.

#include "config/Snapshot.h"
#include "GroupTable.h"

#include <gtest/gtest.h>

using namespace zvk;
using namespace zvk::test;

namespace {

// Builds a snapshot with one entry per row of Groups, in table order. Each group takes its write
// values when writeValues is set and the row has any, otherwise its read values. Every group is
// marked as coming from a snapshot.
Snapshot everyGroup(bool writeValues) {
    Snapshot s;
    // The controller id and the time match the controller= and taken= lines of Header, so a
    // written snapshot and a hand-built file agree on them.
    s.controllerId = QStringLiteral("12345678");
    s.taken = QDateTime(QDate(2026, 12, 12), QTime(14, 30, 5));
    for (const GroupCase& c : Groups) {
        s.groups.append({c.group, writeValues && !c.write.isEmpty() ? c.write : c.read});
        s.sources.insert(c.group, ValueSource::Snapshot);
    }
    return s;
}

// On a SnapshotError this records a non-fatal failure with the error's description and returns an
// empty Snapshot. The test then goes on, and its later checks fail on the missing groups instead
// of crashing.
Snapshot read(const QByteArray& bytes) {
    auto r = ReadSnapshot(bytes);
    if (const auto* e = std::get_if<SnapshotError>(&r)) {
        ADD_FAILURE() << e->describe().toStdString();
        return {};
    }
    return std::get<Snapshot>(r);
}

// The reverse of read: it expects ReadSnapshot to fail and prints the file if it did not. In that
// case a default SnapshotError comes back, so the caller's checks of line, group and field report
// the mismatch.
SnapshotError refused(const QByteArray& bytes) {
    auto r = ReadSnapshot(bytes);
    EXPECT_TRUE(std::holds_alternative<SnapshotError>(r)) << bytes.toStdString();
    return std::holds_alternative<SnapshotError>(r) ? std::get<SnapshotError>(r) : SnapshotError{};
}

const QByteArray Header = "[zvkcfg]\nformat=1\ncontroller=12345678\ntaken=2026-12-12 14:30:05\n";

} // namespace

TEST(Snapshot, EveryGroupComesBackFromItsFile) {
    // The write pass checks refused values as well; the read pass only checks the round trip.
    for (const bool writeValues : {true, false}) {
        const Snapshot original = everyGroup(writeValues);
        const QByteArray file = WriteSnapshot(original);
        const Snapshot back = read(file);
        EXPECT_EQ(back.controllerId, original.controllerId);
        EXPECT_EQ(back.taken, original.taken);
        ASSERT_EQ(back.groups.size(), original.groups.size());
        // Groups are compared by index, so the reader must also keep the file's group order.
        for (int i = 0; i < original.groups.size(); ++i) {
            const ParameterGroup& g = parameterGroup(original.groups[i].first);
            SCOPED_TRACE(g.name.toStdString());
            EXPECT_EQ(back.groups[i].first, original.groups[i].first);
            // Compared as the tab would show them: a choice not given stays unchosen either way.
            EXPECT_EQ(SnapshotFieldTexts(g, back.groups[i].second),
                      SnapshotFieldTexts(g, original.groups[i].second));
        }
        // Only the write values are required to pass every group check; invalid is not checked
        // after the read pass.
        if (writeValues) {
            EXPECT_TRUE(back.invalid.isEmpty()) << back.invalid.value(0).describe().toStdString();
        }
        // Written again, the file is the same: nothing is lost or reordered on the way.
        EXPECT_EQ(WriteSnapshot(back), file);
    }
}

TEST(Snapshot, FileIsReadableText) {
    // Each expected text must be a whole line of the file: one field=value per line, plus a # line
    // carrying a field's label.
    const QString text = QString::fromUtf8(WriteSnapshot(everyGroup(true)));
    for (const char* line :
         {"[VT]", "Edit25=30", "[SRVAPN]", "sMaskEdit1=010.000.000.001", "sEdit6=точка.apn",
          "RadioGroup1=3 аккумуляторных шкафа", "sRadioButton1=Меркурий-230", "sMaskEdit6=0A-1B-2C-3D-4E-5F",
          "# Гистерезис AC, В:"})
        EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(QString::fromUtf8(line))) << line;
}

TEST(Snapshot, FilesThatAreNoSnapshotAreRefusedWithTheirPlace) {
    struct Case {
        QByteArray file;
        int line;
        const char* group;
        const char* field;
        const char* why;
    };
    const QList<Case> cases = {
        {"", 0, "", "", "нет секции [zvkcfg]"},
        {"[Form1]\nNoCOM=1\n", 1, "", "", "нет секции [zvkcfg]"},
        {"\x89PNG\r\n\x1a\n\xff\xfe", 0, "", "", "UTF-8"},
        {"[zvkcfg]\nformat=2\n", 2, "", "", "формат снимка 2"},
        {"[zvkcfg]\n[VT]\nEdit25=30\n", 2, "", "", "не указан формат"},
        {Header + "[XX]\nEdit25=30\n", 5, "XX", "", "неизвестная группа"},
        {Header + "[VT]\nEdit25=30\nEdit99=1\n", 7, "Настройка времён и таймаутов", "Edit99",
         "неизвестное поле"},
        {Header + "[VT]\nEdit25=30\nEdit27=60\n", 5, "Настройка времён и таймаутов",
         "Время безопросного поддержания CSD-соединения : (Edit28)", "поле отсутствует"},
        {Header + "[VT]\nEdit25=30\nEdit25=31\n", 7, "Настройка времён и таймаутов",
         "Время регистрации модуля в GSM-сети (после вкл.) : (Edit25)", "поле повторяется"},
        {Header + "[KOLAKB]\nRadioGroup1=7 шкафов\n", 6, "Конфигурация аккумуляторных шкафов",
         "Конфигурация аккумуляторных шкафов (RadioGroup1)", "не из списка"},
        {Header + "[TIPIVP]\nRadioGroup3=Huawei\n[TIPIVP]\nRadioGroup3=Emerson\n", 7, "Тип ИВП", "",
         "группа повторяется"},
        {Header + "[VT]\nEdit25 30\n", 6, "Настройка времён и таймаутов", "", "не вида поле=значение"},
    };
    // Line, group and field must match exactly; the message only has to contain the expected
    // fragment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const SnapshotError e = refused(c.file);
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.group, QString::fromUtf8(c.group));
        EXPECT_EQ(e.field, QString::fromUtf8(c.field));
        EXPECT_TRUE(e.text.contains(QString::fromUtf8(c.why))) << e.text.toStdString();
    }
}

TEST(Snapshot, ValuesTheirGroupRefusesAreNamedAndTheRestIsKept) {
    const QByteArray file = Header +
                            // below the group's minimum: the group's own check
                            "[VT]\nEdit25=10\nEdit27=60\nEdit28=120\n"
                            // a field that holds no number
                            "[PGU]\nEdit10=2x0\nEdit13=180\nEdit20=5\n"
                            // an address that cannot be one
                            "[CONSRV]\nsMaskEdit2=300.000.000.001\nsEdit3=6533\n"
                            // fine
                            "[TIPIVP]\nRadioGroup3=Huawei\r\n";
    // All four groups are kept even though three hold refused values; the refusals land in invalid
    // in file order.
    const Snapshot s = read(file);
    ASSERT_EQ(s.groups.size(), 4);
    // A refused value stays in the snapshot exactly as written.
    EXPECT_EQ(s.values(Group::VT)->value(QStringLiteral("Edit25")), QStringLiteral("10"));
    // The item text Huawei is kept as the stored value "1", and the line's trailing \r does not
    // spoil the match.
    EXPECT_EQ(s.values(Group::TIPIVP)->value(QStringLiteral("RadioGroup3")), QStringLiteral("1"));
    ASSERT_EQ(s.invalid.size(), 3);
    EXPECT_EQ(s.invalid[0].describe(),
              QStringLiteral("строка 5, группа \"Настройка времён и таймаутов\": Ошибка! Время регистрации "
                             "GSM-модуля в сети не может быть менее 20 сек. !"));
    // A fault of one field names the field's own line, not its group's header.
    EXPECT_EQ(s.invalid[1].field, QStringLiteral("Верхний аварийный порог AC, В: (Edit10)"));
    EXPECT_EQ(s.invalid[1].line, 10);
    EXPECT_TRUE(s.invalid[1].text.contains(QStringLiteral("не является целым числом")));
    EXPECT_EQ(s.invalid[2].group, QStringLiteral("Настройки сокета CONFIG-сервера"));
    EXPECT_EQ(s.invalid[2].field, QStringLiteral("IP server : (sMaskEdit2)"));
    EXPECT_EQ(s.invalid[2].line, 14);
}

// A field's length limit is for typing: values a read shows whole, longer than that, are kept as
// they are; a value no read can show is still refused, at its own line.
TEST(Snapshot, ValuesLongerThanTheirTypingLimitAsAReadShowsThem) {
    // 25 characters for the APN, longer than the field's typing limit yet still accepted below.
    const QByteArray apn(25, 'a');
    const Snapshot s = read(Header +
                            "[PGTAKB]\nEdit16=-128\nEdit17=0\nEdit18=2\nEdit12=5\nEdit14=9\nEdit15=30\nEdit19=26\n"
                            "[PGU]\nEdit10=250\nEdit13=190\nEdit20=255\n"
                            "[SRVAPN]\nsMaskEdit1=010.000.000.001\nsEdit2=3223\nsEdit6=" + apn + "\n"
                            "[IMEI_EEPROM]\nsEdit7=-2147483648\n");
    EXPECT_TRUE(s.invalid.isEmpty()) << s.invalid.value(0).describe().toStdString();
    EXPECT_EQ(s.values(Group::PGTAKB)->value(QStringLiteral("Edit16")), QStringLiteral("-128"));
    EXPECT_EQ(s.values(Group::SRVAPN)->value(QStringLiteral("sEdit6")), QString::fromLatin1(apn));
    EXPECT_EQ(s.values(Group::IMEI_EEPROM)->value(QStringLiteral("sEdit7")), QStringLiteral("-2147483648"));

    const Snapshot wide = read(Header + "[PGU]\nEdit10=250\nEdit13=190\nEdit20=2550\n");
    ASSERT_EQ(wide.invalid.size(), 1);
    EXPECT_EQ(wide.invalid[0].line, 8);
    EXPECT_TRUE(wide.invalid[0].text.contains(QStringLiteral("длиннее 2 символов")));
}

TEST(Snapshot, ComparisonMarksTheDifferingFieldsAndTheGroupsNotRead) {
    Snapshot s = everyGroup(true);
    QList<GroupRead> reads;
    for (const GroupCase& c : Groups) {
        // Each read starts equal to what the snapshot holds for its group, so only the changes
        // below can differ.
        GroupRead r{c.group, true, c.write.isEmpty() ? c.read : c.write, {}};
        if (c.group == Group::VT)
            r.values[QStringLiteral("Edit27")] = QStringLiteral("61");
        if (c.group == Group::LAN) // the controller sends the MAC in lower case: no difference
            r.values[QStringLiteral("sMaskEdit6")] = QStringLiteral("0a-1b-2c-3d-4e-5f");
        // The meter group comes back as radio flags rather than item text; it compares as
        // Энергомера against the snapshot's Меркурий-230.
        if (c.group == Group::TIPES)
            r.values = controls({{"sRadioButton1", "1"}, {"sRadioButton2", "0"}});
        // A failed read carries no values, only its error text. Its group gets a readFailed row
        // instead of value comparisons.
        if (c.group == Group::MB)
            r = {c.group, false, {}, QStringLiteral(" Ошибка : нет ответа")};
        reads << r;
    }
    const QList<SnapshotDifference> rows = CompareSnapshot(s, reads);
    QStringList differing;
    QStringList unread;
    for (const SnapshotDifference& d : rows) {
        // Each differing row is recorded as label=snapshot value/controller value.
        if (d.differs)
            differing << d.field + QLatin1Char('=') + d.snapshotValue + QLatin1Char('/') + d.controllerValue;
        if (d.readFailed)
            unread << QString::fromLatin1(parameterGroup(d.group).name);
    }
    // Exactly two fields differ: Edit27 (60 against 61) and the meter type. The MAC case
    // difference does not count.
    EXPECT_EQ(differing, (QStringList{QStringLiteral("Время ожидания CONNECT (в CSD) :=60/61"),
                                      QStringLiteral("Тип электросчётчика=Меркурий-230/Энергомера")}));
    // MB is the only group whose read failed.
    EXPECT_EQ(unread, QStringList{QStringLiteral("MB")});
}
