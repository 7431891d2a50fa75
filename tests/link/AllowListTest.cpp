/*
 * Tests AllowList against tables of texts and peers. parse() either returns a list or, through its
 * optional string, names the first entry it refused. text() gives a normal form that must parse
 * back to itself. accepts() judges a QHostAddress in the forms a dual-stack socket reports,
 * including v4-mapped v6. nobody() is a list that is not empty yet refuses every peer.
 */
#include "link/AllowList.h"

#include <gtest/gtest.h>

using namespace zvk;

namespace {

// An empty text gives a null QHostAddress, which the last peer case uses for a socket whose peer
// is unknown.
QHostAddress ip(const char* text) {
    return QHostAddress(QString::fromLatin1(text));
}

} // namespace

TEST(AllowListTest, ValidTextsInTheirNormalForm) {
    struct Case {
        const char* text;
        const char* normal; // text(), which must parse back to itself
    };
    const Case cases[] = {
        {"", ""},
        {" ,; \t\n", ""},
        {"10.0.0.0/8, 192.168.5.17", "10.0.0.0/8, 192.168.5.17"},
        {"10.0.0.0/8;192.168.5.17 172.16.0.0/12,,", "10.0.0.0/8, 192.168.5.17, 172.16.0.0/12"},
        {"10.0.0.0/255.0.0.0", "10.0.0.0/8"},
        {"10.1.2.3/8", "10.0.0.0/8"},
        {"10.0.0.7/32", "10.0.0.7"},
        {"10.0.0.7/255.255.255.255", "10.0.0.7"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"2001:DB8::1", "2001:db8::1"},
        {"2001:db8::1/32", "2001:db8::/32"},
        {"::/0", "::/0"},
        {"::ffff:10.0.0.5", "10.0.0.5"},
        {"::ffff:10.0.0.0/104", "10.0.0.0/8"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"10.0.0.1\u00a010.0.0.2", "10.0.0.1, 10.0.0.2"}, // a no-break space pasted from a document
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // The preset value lets the check below prove that a successful parse never writes the
        // refused-entry string.
        QString bad = QStringLiteral("untouched");
        const std::optional<AllowList> list = AllowList::parse(text, &bad);
        ASSERT_TRUE(list) << c.text << " refused at " << bad.toStdString();
        EXPECT_EQ(bad, QStringLiteral("untouched")) << c.text;
        EXPECT_EQ(list->text(), QString::fromLatin1(c.normal)) << c.text;
        // Emptiness follows the normal text: a text of only separators such as " ,; \t\n" parses
        // to an empty list.
        EXPECT_EQ(list->isEmpty(), list->text().isEmpty()) << c.text;
        const std::optional<AllowList> again = AllowList::parse(list->text());
        ASSERT_TRUE(again) << c.text;
        EXPECT_EQ(again->text(), list->text()) << c.text;
    }
}

TEST(AllowListTest, InvalidTextsNameTheWrongEntry) {
    struct Case {
        const char* text;
        const char* bad;
    };
    const Case cases[] = {
        {"10.0.0.0/8, 300.1.1.1", "300.1.1.1"},
        {"localhost", "localhost"},
        {"10.0.0.0/33", "10.0.0.0/33"},
        {"::1/129", "::1/129"},
        {"10.0.0.0/255.0.255.0", "10.0.0.0/255.0.255.0"}, // not a contiguous netmask
        {"10.0.0.0/", "10.0.0.0/"},
        {"/8", "/8"},
        {"10.0.0.0/+8", "10.0.0.0/+8"},
        {"10.0.0.0/8/8", "10.0.0.0/8/8"},
        {"::1/255.0.0.0", "::1/255.0.0.0"},
        // Shortened IPv4: Qt reads "10" as 0.0.0.10 when an address and as 10.0.0.0/8 when a subnet.
        {"10", "10"},
        {"10/8", "10/8"},
        {"127.1", "127.1"},
        {"192.168.5.*", "192.168.5.*"},
        {"1.2.3.4-1.2.3.9", "1.2.3.4-1.2.3.9"},
    };
    for (const Case& c : cases) {
        QString bad;
        EXPECT_FALSE(AllowList::parse(QString::fromLatin1(c.text), &bad)) << c.text;
        EXPECT_EQ(bad, QString::fromLatin1(c.bad)) << c.text;
    }
}

TEST(AllowListTest, PeersAsTheDualStackSocketReportsThem) {
    struct Case {
        const char* list;
        const char* peer;
        bool accepted;
    };
    // v4 entries match peers both bare and v4-mapped, in either direction. A v4-compatible address
    // such as "::a14:1e28" and "::" never match v4 entries. v6 subnets do not take mapped v4
    // peers, though "::/0" does.
    const Case cases[] = {
        {"", "203.0.113.9", true},
        {"", "2001:db8::1", true},
        {"10.0.0.0/8", "::ffff:10.20.30.40", true},
        {"10.0.0.0/8", "10.20.30.40", true},
        {"10.0.0.0/8", "::ffff:11.0.0.1", false},
        {"10.0.0.0/8", "::a14:1e28", false}, // the same bits as 10.20.30.40, but not a v4 peer
        {"192.168.5.17", "::ffff:192.168.5.17", true},
        {"192.168.5.17", "::ffff:192.168.5.18", false},
        {"::ffff:192.168.5.17", "::ffff:192.168.5.17", true},
        {"::ffff:192.168.5.17", "192.168.5.17", true},
        {"2001:db8::/32", "2001:db8:1::5", true},
        {"2001:db8::/32", "2001:db9::5", false},
        {"2001:db8::/32", "::ffff:10.0.0.1", false},
        {"::/0", "::ffff:10.0.0.1", true},
        {"0.0.0.0/0", "2001:db8::1", false},
        {"0.0.0.0/0", "::", false}, // "::" is not ::ffff:0.0.0.0
        {"10.0.0.0/8, 2001:db8::7", "2001:db8::7", true},
        {"10.0.0.0/8", "", false}, // a socket whose peer is already unknown
    };
    for (const Case& c : cases) {
        const std::optional<AllowList> list = AllowList::parse(QString::fromLatin1(c.list));
        ASSERT_TRUE(list) << c.list;
        // The peer is parsed fresh for each case, so a null address reaches accepts() only in the
        // last case.
        EXPECT_EQ(list->accepts(ip(c.peer)), c.accepted) << c.list << " / " << c.peer;
    }
}

TEST(AllowListTest, NobodyRefusesEveryPeer) {
    const AllowList nobody = AllowList::nobody();
    // The first two peer cases show why: an empty list accepts any peer.
    EXPECT_FALSE(nobody.isEmpty()) << "an empty list would accept everyone";
    for (const char* peer : {"127.0.0.1", "::ffff:127.0.0.1", "::1", "10.0.0.1"})
        EXPECT_FALSE(nobody.accepts(ip(peer))) << peer;
}
