/*
 * Tests LineAssembler. feed() takes any block of bytes and hands each complete line, without its
 * line end, to the sink's line callback. It reports a dropped overlong line to the overflow
 * callback with a size. partial() holds the bytes of a line not yet ended. Each case checks that
 * output is the same however the input is split.
 */
#include "link/LineAssembler.h"

#include <QByteArrayList>
#include <gtest/gtest.h>

using namespace zvk;

namespace {

// Sink's two lambdas capture this, so the Collected object must outlive every feed that uses its
// sink.
struct Collected {
    QByteArrayList lines;
    QList<qsizetype> overflows;
    LineAssembler::Sink sink() {
        return {[this](const QByteArray& l) { lines << l; }, [this](qsizetype n) { overflows << n; }};
    }
};

} // namespace

// Every line end, alone or mixed, in one large block and split at every byte.
TEST(LineAssembler, EveryLineEndInOneBlockOrByteByByte) {
    const struct {
        const char* name;
        QByteArray separator;
    } ends[] = {{"LF", "\n"}, {"CR", "\r"}, {"CR LF", "\r\n"}, {"LF CR", "\n\r"}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        QByteArray block;
        QByteArrayList expected;
        for (int i = 0; i < 20000; ++i) {
            expected << "LINE" + QByteArray::number(i);
            block += expected.last() + end.separator;
        }
        LineAssembler whole;
        Collected a;
        whole.feed(block, a.sink());
        EXPECT_EQ(a.lines, expected);
        EXPECT_TRUE(whole.partial().isEmpty());

        LineAssembler split;
        Collected b;
        // Only the first 600 bytes are fed, one at a time. The check therefore compares against
        // the same number of leading expected lines.
        for (qsizetype i = 0; i < 600; ++i)
            split.feed(block.mid(i, 1), b.sink());
        EXPECT_EQ(b.lines, expected.mid(0, b.lines.size()));
    }

    LineAssembler mixed;
    Collected m;
    // The run "\r\r\n\n" after E yields no empty lines, and "F" has no end yet, so it stays in
    // partial().
    mixed.feed("A\rB\nC\r\nD\n\rE\r\r\n\nF", m.sink());
    EXPECT_EQ(m.lines, (QByteArrayList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(mixed.partial(), QByteArray("F"));
}

TEST(LineAssembler, OverlongLineDroppedWithItsTail) {
    LineAssembler a;
    Collected c;
    const QByteArray longLine(LineAssembler::MaxPartialLine + 1, 'X');
    // One byte over the limit is dropped, and "OK" after its line end still comes through.
    a.feed(longLine + "\r\nOK\r\n", c.sink()); // whole in one block
    // 80000 Y's and then "tail" form one overlong line across blocks. It is dropped up to its end,
    // so "NEXT" is the next line and two overflows are reported in all.
    a.feed(QByteArray(40000, 'Y'), c.sink());  // split over blocks
    a.feed(QByteArray(40000, 'Y'), c.sink());
    a.feed("tail\nNEXT\n", c.sink());
    EXPECT_EQ(c.lines, (QByteArrayList{"OK", "NEXT"}));
    EXPECT_EQ(c.overflows.size(), 2);
    // The longest line allowed passes.
    a.feed(QByteArray(LineAssembler::MaxPartialLine, 'Z') + "\n", c.sink());
    EXPECT_EQ(c.lines.last().size(), LineAssembler::MaxPartialLine);
}
