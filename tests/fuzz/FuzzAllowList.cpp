// The list of allowed peers as typed on the tab "Сервер" or read from the settings file: any text.
// A wrong list names a wrong entry; a list that parses accepts every address it lists, answers for
// any peer, and its normal form parses back to the same list.

#include "link/AllowList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString bad;
    const std::optional<zvk::AllowList> list = zvk::AllowList::parse(text, &bad);
    if (!list) {
        if (bad.isEmpty())
            std::abort();
        return 0;
    }
    const QString normal = list->text();
    const std::optional<zvk::AllowList> again = zvk::AllowList::parse(normal);
    if (!again || again->text() != normal || list->isEmpty() != normal.isEmpty())
        std::abort();
    static const char* const peers[] = {"::ffff:10.1.2.3", "10.1.2.3",  "::1",     "2001:db8::5",
                                        "fe80::1%lo",      "0.0.0.0",   "::",      "::ffff:192.168.5.17",
                                        "255.255.255.255", "127.0.0.1", "ffff::1", ""};
    for (const char* p : peers) {
        const QHostAddress peer(QString::fromLatin1(p));
        if (list->accepts(peer) != again->accepts(peer))
            std::abort();
    }
    for (const QString& entry : normal.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        if (!list->accepts(QHostAddress(entry.section(QLatin1Char('/'), 0, 0))))
            std::abort();
    }
    return 0;
}
