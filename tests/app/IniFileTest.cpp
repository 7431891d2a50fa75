#include "app/IniFile.h"
#include "link/Frames.h"

#include "Files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace zvk;
using namespace Qt::StringLiterals;

namespace {
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("5099.ini"));
    EXPECT_TRUE(zvk::test::writeFileBytes(path, bytes));
    return path;
}
} // namespace

TEST(IniFile, ForgivingRead) {
    QTemporaryDir dir;
    const QByteArray path1251 = toWire(QStringLiteral("C:\\Прошивки\\Блок"));
    const QString path =
        writeFile(dir, "junk before any section\r\n[Form1]\r\nForm1_Left=300\r\nnot a key line\r\n=7\r\n"
                       "UD1=abc\r\nPathToFolder_proshivki=" +
                           path1251 + "\r\n  ChBox1 = 1\r\n[form4]\r\nEdit1Text=17778\n");
    const IniFile ini = IniFile::load(path);
    EXPECT_EQ(ini.readInteger(QStringLiteral("Form1"), QStringLiteral("Form1_Left"), 0), 300);
    EXPECT_EQ(ini.readInteger(QStringLiteral("Form1"), QStringLiteral("UD1"), 10), 10)
        << "junk value keeps default";
    EXPECT_EQ(ini.readInteger(QStringLiteral("Form1"), QStringLiteral("Form1_Top"), 114), 114);
    EXPECT_EQ(ini.readString(QStringLiteral("Form1"), QStringLiteral("PathToFolder_proshivki"), {}),
              QStringLiteral("C:\\Прошивки\\Блок"));
    EXPECT_TRUE(ini.readBool(QStringLiteral("Form1"), QStringLiteral("ChBox1"), false));
    EXPECT_EQ(ini.readString(QStringLiteral("Form4"), QStringLiteral("Edit1Text"), {}),
              QStringLiteral("17778"));
    EXPECT_FALSE(ini.contains(QStringLiteral("Form1"), QString()));
    EXPECT_EQ(IniFile::load(dir.filePath(QStringLiteral("missing.ini")))
                  .readString(QStringLiteral("Form1"), QStringLiteral("x"), QStringLiteral("d")),
              QStringLiteral("d"));
}

// A byte-order mark counts only at the start of the file; one inside a line is text, so what is read
// and saved reads back the same (the fuzzer found keys that changed on every save).
TEST(IniFile, ByteOrderMarkOnlyAtStart) {
    const IniFile ini =
        IniFile::parse("\xEF\xBB\xBF[Form1]\r\nNoCOM=2\r\n \xEF\xBB\xBF \xEF\xBB\xBFkey=1\r\n");
    EXPECT_EQ(ini.readInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), 0), 2);
    const QByteArray once = ini.serialize();
    EXPECT_EQ(IniFile::parse(once).serialize(), once);
}

TEST(IniFile, RoundTripAndAtomicSave) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("5099.ini"));
    IniFile ini;
    ini.writeInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), 3);
    ini.writeBool(QStringLiteral("Form1"), QStringLiteral("ChBox63"), true);
    ini.writeString(QStringLiteral("Form1"), QStringLiteral("File_sound"), QStringLiteral("/tmp/звук.wav"));
    ini.writeString(QStringLiteral("Form4"), QStringLiteral("Edit1Text"), QStringLiteral("two\nlines"));
    ini.writeInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), 4); // replaces, keeps order
    ASSERT_TRUE(ini.save(path));
    const QByteArray text = zvk::test::fileBytes(path);
    EXPECT_TRUE(text.startsWith("[Form1]\r\nNoCOM=4\r\nChBox63=1\r\n")) << text.constData();
    const IniFile back = IniFile::load(path);
    EXPECT_EQ(back.readString(QStringLiteral("Form1"), QStringLiteral("File_sound"), {}),
              QStringLiteral("/tmp/звук.wav"));
    EXPECT_EQ(back.readString(QStringLiteral("Form4"), QStringLiteral("Edit1Text"), {}),
              QStringLiteral("two lines"));
    // No temporary file is left behind next to it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("5099.ini")});

    // A folder that cannot be written reports the failure and leaves the old file whole.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    IniFile other;
    other.writeInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), 9);
    QString error;
    const bool saved = other.save(path, &error);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!saved) { // root may write anyway
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(IniFile::load(path).readInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), 0), 4);
    }
}

namespace {
// The file after keys were written into it: before parsed, write applied, then rewritten in place.
QByteArray rewritten(const QByteArray& before, const std::function<void(IniFile&)>& write) {
    IniFile ini = IniFile::parse(before);
    write(ini);
    QBuffer in;
    in.setData(before);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(ini.rewrite(in, out));
    return out.data();
}
} // namespace

// Saving touches only the lines of the keys written: comments, blank lines, line ends, spacing, other
// sections and their keys (a key of ours in another program's section too) stay byte for byte. A key
// not yet in the file goes at the end of its section, before its trailing blank lines; a section not
// yet in the file goes at the end. Every copy of a repeated key gets the value, since the reader takes
// the last one. Saving the result again changes nothing.
TEST(IniFile, SavingChangesOnlyTheKeysWritten) {
    const QByteArray path1251 = toWire(QStringLiteral("C:\\Прошивки"));
    struct Case {
        const char* name;
        QByteArray before;
        std::function<void(IniFile&)> write;
        QByteArray after;
    };
    const auto f1 = QStringLiteral("Form1");
    const QList<Case> cases{
        {"in place and at the end of the section",
         "; settings\n[Form1]\nform1_left = 5\nOther=keep me\n\n; next\n[Foreign]\nNoCOM=7\n",
         [&](IniFile& ini) {
             ini.writeInteger(f1, QStringLiteral("Form1_Left"), 300);
             ini.writeInteger(f1, QStringLiteral("NoCOM"), 3);
         },
         "; settings\n[Form1]\nform1_left=300\nOther=keep me\nNoCOM=3\r\n\n; next\n[Foreign]\nNoCOM=7\n"},
        {"repeated keys and sections", "[Form1]\r\nNoCOM=1\r\n[X]\r\na=b\r\n[form1]\r\nNoCOM=2\r\n",
         [&](IniFile& ini) { ini.writeInteger(f1, QStringLiteral("NoCOM"), 5); },
         "[Form1]\r\nNoCOM=5\r\n[X]\r\na=b\r\n[form1]\r\nNoCOM=5\r\n"},
        {"a new section after a last line without its end", "[Other]\r\nk=v",
         [](IniFile& ini) {
             ini.writeString(QStringLiteral("Form4"), QStringLiteral("Edit1Text"), u"7778"_s);
         },
         "[Other]\r\nk=v\r\n[Form4]\r\nEdit1Text=7778\r\n\r\n"},
        {"byte-order mark, junk, Windows-1251 and no end on the key's line",
         "\xEF\xBB\xBFjunk\r\n[Form1]\r\nPathToFolder_proshivki=" + path1251 + "\r\nChBox1=0",
         [&](IniFile& ini) { ini.writeBool(f1, QStringLiteral("ChBox1"), true); },
         "\xEF\xBB\xBFjunk\r\n[Form1]\r\nPathToFolder_proshivki=" + path1251 + "\r\nChBox1=1"},
        {"nothing written", "[A]\r\n\r\n; x\r\nk=v\r\n\r\n",
         [](IniFile& ini) { ini.readInteger(u"A"_s, u"k"_s, 0); }, "[A]\r\n\r\n; x\r\nk=v\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray once = rewritten(c.before, c.write);
        EXPECT_EQ(once, c.after) << once.constData();
        EXPECT_EQ(rewritten(once, c.write), once);
    }
    const IniFile back = IniFile::parse(cases[1].after);
    EXPECT_EQ(back.readInteger(f1, QStringLiteral("NoCOM"), 0), 5);
}

// A file over the read limit, with another program's section after what is read: saving keeps every
// byte of it but the lines of the keys written, wherever they are, read or not.
TEST(IniFile, FileOverTheReadLimitKeepsWhatWasNotRead) {
    QTemporaryDir dir;
    QByteArray text = "[Form1]\r\nChBox1=0\r\n\r\n[Big]\r\n";
    for (int i = 0; text.size() < 2 * IniFile::MaxFileSize + 200000; ++i)
        text += "Key" + QByteArray::number(i) + "=value of key " + QByteArray::number(i) + "\r\n";
    const QByteArray tail = "[Other]\r\n; another program's\r\nsetting = 1\r\n[Form1]\r\nChBox63=1\r\n";
    const QString path = writeFile(dir, text + tail);

    IniFile ini = IniFile::load(path);
    ASSERT_TRUE(ini.truncated());
    EXPECT_FALSE(ini.contains(QStringLiteral("Other"), QStringLiteral("setting")));
    ini.writeBool(QStringLiteral("Form1"), QStringLiteral("ChBox1"), true);
    ini.writeBool(QStringLiteral("Form1"), QStringLiteral("ChBox63"), false);
    ini.writeInteger(QStringLiteral("Form1"), QStringLiteral("UD1"), 5);
    QString error;
    ASSERT_TRUE(ini.save(path, &error)) << error.toStdString();

    // ChBox63 was not read, so it is also added where the section is first seen.
    QByteArray expected = text + tail;
    expected.replace("[Form1]\r\nChBox1=0\r\n", "[Form1]\r\nChBox1=1\r\nChBox63=0\r\nUD1=5\r\n");
    expected.replace("ChBox63=1", "ChBox63=0");
    EXPECT_TRUE(zvk::test::fileBytes(path) == expected);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("5099.ini")});
}
