// The settings file as the disk gives it: any bytes are read without a crash, and what is read and
// written back reads the same once more (a second save changes nothing). Saved in place, the file
// reads back the values written, and saving it again changes nothing either.

#include "app/IniFile.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>

namespace {
QByteArray rewritten(const zvk::IniFile& ini, const QByteArray& bytes) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!ini.rewrite(in, out))
        std::abort();
    return out.data();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const zvk::IniFile ini = zvk::IniFile::parse(bytes);
    ini.readInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), 1);
    ini.readBool(QStringLiteral("Form4"), QStringLiteral("sChBox1"), false);
    const QByteArray once = zvk::IniFile::parse(ini.serialize()).serialize();
    if (zvk::IniFile::parse(once).serialize() != once)
        std::abort();

    zvk::IniFile written = ini;
    written.writeInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), 7);
    written.writeString(QStringLiteral("form4"), QStringLiteral("Edit1Text"), QStringLiteral("Порт 1"));
    written.writeBool(QStringLiteral("New"), QStringLiteral("key"), true);
    const QByteArray saved = rewritten(written, bytes);
    const zvk::IniFile back = zvk::IniFile::parse(saved);
    if (back.readInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), 0) != 7 ||
        back.readString(QStringLiteral("Form4"), QStringLiteral("Edit1Text"), {}) !=
            QStringLiteral("Порт 1") ||
        !back.readBool(QStringLiteral("New"), QStringLiteral("key"), false))
        std::abort();
    if (rewritten(written, saved) != saved)
        std::abort();
    return 0;
}
