// The settings file as the disk gives it: any bytes are read without a crash, and what is read and
// written back reads the same once more (a second save changes nothing).

#include "app/IniFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const zvk::IniFile ini = zvk::IniFile::parse(bytes);
    ini.readInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), 1);
    ini.readBool(QStringLiteral("Form4"), QStringLiteral("sChBox1"), false);
    const QByteArray once = zvk::IniFile::parse(ini.serialize()).serialize();
    if (zvk::IniFile::parse(once).serialize() != once)
        std::abort();
    return 0;
}
