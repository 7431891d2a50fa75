// Fault rules: their syntax, which requests they hit, what they do to a reply.

#include "SimTestUtil.h"
#include "core/Faults.h"
#include "core/Ports.h"

#include <gtest/gtest.h>

using namespace zvk::sim;
using namespace zvk::sim::test;

namespace {

// Each row gives fault text and, when it parses, the expected kind, command and remaining count;
// -1 marks a rule with no @ count. Failing rows only need a non-empty reason, so their other
// fields go unread.
TEST(SimFaults, Syntax) {
    struct Case {
        const char* faultText;
        bool ok;
        FaultKind kind;
        const char* command;
        int remaining;
    } cases[] = {
        {"no-reply", true, FaultKind::NoReply, "", -1},
        {"no-reply:TS", true, FaultKind::NoReply, "TS", -1},
        {"no-reply:ZVK+TS?", true, FaultKind::NoReply, "TS?", -1},
        {"bad-crc:VT@2", true, FaultKind::BadCrc, "VT", 2},
        {"split=5:TS", true, FaultKind::Split, "TS", -1},
        {"delay=2500:MBADRW@1", true, FaultKind::Delay, "MBADRW", 1},
        {"wrong-line-first=HELLO:VT", true, FaultKind::WrongLineFirst, "VT", -1},
        {"drop:DISCONNECT", true, FaultKind::Drop, "DISCONNECT", -1},
        {"dial=busy", true, FaultKind::Dial, "ATD", -1},
        {"explode", false, FaultKind::NoReply, "", 0},
        {"delay", false, FaultKind::NoReply, "", 0},
        {"delay=-5", false, FaultKind::NoReply, "", 0},
        {"split=1", false, FaultKind::NoReply, "", 0},
        {"no-reply=3", false, FaultKind::NoReply, "", 0},
        {"no-reply:", false, FaultKind::NoReply, "", 0},
        {"bad-crc@0", false, FaultKind::NoReply, "", 0},
        {"dial=maybe", false, FaultKind::NoReply, "", 0},
    };
    for (const Case& k : cases) {
        QString why;
        const auto r = parseFault(QString::fromLatin1(k.faultText), &why);
        ASSERT_EQ(r.has_value(), k.ok) << k.faultText;
        if (!k.ok) {
            EXPECT_FALSE(why.isEmpty()) << k.faultText;
            continue;
        }
        // A "ZVK+" prefix is dropped from a named command, so "no-reply:ZVK+TS?" targets "TS?".
        // "dial=busy" names "ATD" without any command given.
        EXPECT_EQ(r->kind, k.kind) << k.faultText;
        EXPECT_EQ(r->command, QByteArray(k.command)) << k.faultText;
        EXPECT_EQ(r->remaining, k.remaining) << k.faultText;
    }
}

// Matching ignores case, and an empty command matches any request. The rows show that a letter or
// "_" right after the command breaks a match, while "?", "=" or digits after it do not.
TEST(SimFaults, CommandMatching) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"VT", "VT?", true},
        {"VT", "VT=1E3C78C315", true},
        {"vt", "VT?", true},
        {"TS", "TS?", true},
        {"TS", "TSX?", false},
        {"DFV", "DFV_MBAD26", false},
        {"DFV", "DFV?", true},
        {"MBADRW", "MBADRW09002F?", true},
        {"DFI_MBAD", "DFI_MBAD26", true},
        {"RELOAD", "RELOAD_3_CONDITION", false},
        {"ATD", "ATD89001234567", true},
        {"AT+CREG", "AT+CREG?", true},
        {"MODBUS", "MODBUS03", true},
        {"MODBUS06", "MODBUS03", false},
        {"", "anything", true},
    };
    for (const auto& [command, request, match] : cases)
        EXPECT_EQ(commandMatches(command, request), match) << command << " / " << request;
}

// Builds a fresh controller and fault set on each call, so no rule's count carries over between
// calls. The fault text must be one that parses, and the line is fed with "\r\n" at time 0.
Emissions run(const char* faultText, const QByteArray& line = "ZVK+VT?") {
    Controller c(fixedConfig());
    FaultSet f;
    f.add(*parseFault(QString::fromLatin1(faultText), nullptr));
    TextPort port(c, f);
    return port.feed(line + "\r\n", 0);
}

TEST(SimFaults, WhatEachFaultDoesToAReply) {
    const QByteArray vt = crcFramed("VT=1E3C78") + "\r\n";
    EXPECT_EQ(joined(run("no-reply")), QByteArray());
    // A rule naming TS leaves the VT reply untouched.
    EXPECT_EQ(joined(run("no-reply:TS")), vt); // another command: untouched
    // Without "=" the extra line is "UNEXPECTED LINE", and it comes before the real reply rather
    // than in its place.
    EXPECT_EQ(joined(run("wrong-line-first")), "UNEXPECTED LINE\r\n" + vt);
    EXPECT_EQ(joined(run("wrong-line-first=ZVKOK:VT")), "ZVKOK\r\n" + vt);

    // The spoiled reply keeps its length and first 9 bytes yet fails the CRC check; a reply with
    // no CRC, like "ZVKOK", passes through unchanged.
    const QByteArray spoiled = joined(run("bad-crc"));
    EXPECT_EQ(spoiled.size(), vt.size());
    EXPECT_EQ(spoiled.left(9), vt.left(9));
    EXPECT_FALSE(crcOk(spoiled.chopped(2)));
    EXPECT_EQ(joined(run("bad-crc", "SET_CONFIG_MODE?")), QByteArray("ZVKOK\r\n")); // nothing to spoil

    // split=4 yields four pieces that join to the whole reply, and each piece after the first has
    // a positive delay.
    const Emissions pieces = run("split=4");
    ASSERT_EQ(pieces.size(), 4);
    EXPECT_EQ(joined(pieces), vt);
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(pieces[i].delayMs, 0);

    const Emissions late = run("delay=1234");
    ASSERT_FALSE(late.isEmpty());
    // The delay is carried by the first emission.
    EXPECT_EQ(late.first().delayMs, 1234);

    // drop answers with one empty emission that ends the session.
    const Emissions dropped = run("drop");
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_TRUE(dropped[0].bytes.isEmpty());
    EXPECT_EQ(dropped[0].action, LineAction::EndSession);
}

// @2 uses up one count per matching request: the first two VT requests get nothing, and the third
// is answered.
TEST(SimFaults, CountedRulesWearOut) {
    Controller c(fixedConfig());
    FaultSet f;
    f.add(*parseFault(QStringLiteral("no-reply:VT@2"), nullptr));
    TextPort port(c, f);
    EXPECT_TRUE(port.feed("ZVK+VT?\r", 0).isEmpty());
    EXPECT_TRUE(port.feed("ZVK+VT?\r", 0).isEmpty());
    EXPECT_EQ(joined(port.feed("ZVK+VT?\r", 0)), crcFramed("VT=1E3C78") + "\r\n");
}

TEST(SimFaults, ModbusRepliesCanBeSpoiledToo) {
    ControllerConfig cfg = fixedConfig();
    cfg.modbusPort = true;
    Controller c(cfg);
    FaultSet f;
    f.add(*parseFault(QStringLiteral("bad-crc:MODBUS03"), nullptr));
    CablePort port(c, f);
    const QByteArray reply = joined(port.feed(hexBytes("1F 03 00 00 00 44 46 47"), 0));
    ASSERT_EQ(reply.size(), 141);
    const std::uint16_t crc = referenceCrc16(reply.left(139));
    // Compared low byte then high byte against referenceCrc16, the CRC of the read reply must no
    // longer match.
    EXPECT_FALSE(byteAt(reply, 139) == (crc & 0xFF) && byteAt(reply, 140) == (crc >> 8));
    // The register writes are not named, so they stay intact.
    EXPECT_EQ(joined(port.feed(hexBytes("1F 06 00 05 00 00 9A 75"), 1000)),
              hexBytes("1F 06 00 05 00 00 9A 75"));
}

// Delays are relative and cumulative. "a" is due at 1000 + 100 = 1100 and "b" 50 later at 1150.
// "c", pushed at 1010 with no delay, waits behind "b" and is also due at 1150. So nothing comes
// out at 1099, and all three come out at 1150.
TEST(SimFaults, QueueKeepsRepliesInOrder) {
    OutputQueue q;
    q.push({{100, "a", LineAction::None}, {50, "b", LineAction::None}}, 1000);
    q.push({{0, "c", LineAction::None}}, 1010); // due after "b", not before it
    EXPECT_EQ(q.nextDue(), 1100);
    EXPECT_TRUE(q.takeDue(1099).isEmpty());
    EXPECT_EQ(joined(q.takeDue(1150)), QByteArray("abc"));
    EXPECT_TRUE(q.isEmpty());
}

} // namespace
