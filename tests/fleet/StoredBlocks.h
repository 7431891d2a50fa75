#pragma once
// Status blocks for the store's tests: built byte by byte as a controller sends them and decoded,
// so their records are the ones the service stores; and a comparison that names the fields that
// differ.

#include "BlockBuilder.h"
#include "TextValues.h"
#include "fleet/Store.h"
#include "status/StatusDecoder.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace zvk::fleet::test {

// A block of firmware 20.20.1 with an Emerson plant (Huawei when huawei), its values moved by
// variant so that two blocks differ.
inline StoredBlock decodedBlock(qint32 controller, qint64 timeMs, int variant = 0, bool huawei = false) {
    zvk::test::BlockBuilder b;
    b.version(20, 20, 1).set32(14, quint32(controller)).allLinks().set(11, 1);
    b.set16(18, 0x0155).set16(20, 0x0015).set16(104, 0x0005);                // discrete inputs
    b.set(23, 21 + variant % 5).set(25, 19).set(103, 20).set(3, quint8(-7)); // box 1, outside
    b.set(137, 24).set(139, 25).set(141, 24).set(149, 99).set(151, 26);      // box 2
    b.set(143, 18).set(145, 18).set(147, 18);                                // box 3
    b.set(37, 0x05).set(36, 0x02).set16(38, variant % 3 == 0 ? 0x0008 : 0);  // climate, alarms
    for (int p = 0; p < 3; ++p)
        b.set16(26 + 2 * p, 228 + p + variant % 4).set16(46 + 2 * p, 1200 + 10 * p + variant);
    b.set32(42, 1234567 + quint32(variant) * 3);
    if (huawei) {
        b.set(134, 0x11)
            .set32(58, 538 + variant % 7)
            .set32(62, 240)
            .set32(70, 535)
            .set32(74, 4)
            .set32(90, 221);
    } else {
        b.set(134, 0x10).set16(56, 2).set32(58, 54012 + variant).set32(62, 24250).set32(66, 30);
        b.set32(70, 53962)
            .set32(74, quint32(-400))
            .set32(90, 22100)
            .set32(94, 22800)
            .set16(98, 2)
            .set16(100, 2);
    }
    StoredBlock block{controller, timeMs, b.reply(), {}};
    StatusView view;
    block.record =
        DecodirovanieUL(block.block, view, DecodeContext{true, false, QDateTime::fromMSecsSinceEpoch(timeMs)})
            .record;
    return block;
}

// A block whose line and record are given as they are.
inline StoredBlock plainBlock(qint32 controller, qint64 timeMs, const StatusRecord& record = {},
                              const QByteArray& line = "ZVK00") {
    return StoredBlock{controller, timeMs, line, record};
}

inline StatusRecord recordWith(std::initializer_list<std::pair<StatusField, double>> values) {
    StatusRecord r;
    for (const auto& [field, value] : values)
        r.set(field, value);
    return r;
}

inline ::testing::AssertionResult sameBlock(const StoredBlock& expected, const StoredBlock& actual) {
    QString differences;
    if (expected.controller != actual.controller || expected.timeMs != actual.timeMs)
        differences += QStringLiteral(" controller/time %1/%2 instead of %3/%4")
                           .arg(actual.controller)
                           .arg(actual.timeMs)
                           .arg(expected.controller)
                           .arg(expected.timeMs);
    if (expected.block != actual.block)
        differences +=
            QStringLiteral(" line \"%1\" instead of \"%2\"")
                .arg(QString::fromLatin1(actual.block.toHex()), QString::fromLatin1(expected.block.toHex()));
    for (const StatusFieldInfo& info : statusFields()) {
        const bool a = expected.record.has(info.field), b = actual.record.has(info.field);
        if (a != b || (a && expected.record.value(info.field) != actual.record.value(info.field)))
            differences += QStringLiteral(" %1=%2 instead of %3")
                               .arg(QLatin1String(info.name))
                               .arg(actual.record.value(info.field))
                               .arg(expected.record.value(info.field));
    }
    if (differences.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences.toStdString();
}

} // namespace zvk::fleet::test
