// The images, the DataFlash frames and the replies as data: counts, padding, the order and contents
// of the frames, the request and progress texts, the EEPROM tools' texts and listing.

#include "firmware/FirmwareImages.h"
#include "TextValues.h"
#include "firmware/DataFlashFrames.h"
#include "link/Frames.h"
#include "link/SafeFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zvk;
using namespace zvk::test;
using namespace Qt::StringLiterals;

namespace {

// Checks the FLASH and EEPROM images, the DataFlash frame plan and frames, and the parsers and
// texts for the controller's replies against fixed examples. Three helpers build the inputs:
// counting gives n bytes where byte i is i*7+1 cut to a char, testKey gives a key of
// FrameKey::Size bytes, and xored gives the expected result of combining bytes with a key position
// by position. The frame tests load the images first, build a FramePlan from their DataFlash page
// counts, and only then ask for frames or progress texts by plan position.
QByteArray counting(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + 1);
    return b;
}

// Byte i of the key is 0xA5 XOR i*13, so neighbouring positions differ and a frame combined at the
// wrong offset would not match.
QByteArray testKey() {
    QByteArray k(FrameKey::Size, '\0');
    for (int i = 0; i < k.size(); ++i)
        k[i] = char(0xA5 ^ (i * 13));
    return k;
}

// The key must be at least as long as bytes, since key[i] is read for every i; the frame tests
// always pass 64 bytes.
QByteArray xored(const QByteArray& bytes, const QByteArray& key) {
    QByteArray out = bytes;
    for (int i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ key[i]);
    return out;
}

// Each count rounds up. For 1000 bytes: words 1000/2 = 500, MCU pages ceil(1000/256) = 4,
// DataFlash pages ceil(1000/512) = 2, frames ceil(1000/64) = 16. The 257-byte case shows the
// rounding with 129, 2, 1 and 5.
TEST(FirmwareImages, CountsFollowTheBytesLoaded) {
    struct Case {
        int n, words, mcuPages, dfPages, frames;
    };
    for (const Case& c : {Case{1000, 500, 4, 2, 16}, Case{257, 129, 2, 1, 5}, Case{1, 1, 1, 1, 1},
                          Case{FlashImage::Capacity, 128001, 1001, 501, 4001}}) {
        FlashImage flash;
        flash.load(counting(c.n));
        EXPECT_EQ(flash.N(), c.n);
        EXPECT_EQ(flash.words(), c.words) << c.n;
        EXPECT_EQ(flash.mcuPages(), c.mcuPages) << c.n;
        EXPECT_EQ(flash.dataFlashPages(), c.dfPages) << c.n;
        EXPECT_EQ(flash.frames(), c.frames) << c.n;
    }
    // EEPROM counts use the same 512-byte pages and 64-byte frames. An empty load gives zero of
    // both, not one.
    for (const auto& [n, pages, frames] :
         {std::tuple{4096, 8, 64}, std::tuple{30, 1, 1}, std::tuple{0, 0, 0}}) {
        EepromImage eeprom;
        eeprom.load(counting(n));
        EXPECT_EQ(eeprom.dataFlashPages(), pages) << n;
        EXPECT_EQ(eeprom.frames(), frames) << n;
    }
}

// Loading a shorter image after a longer one must not leave old bytes behind. Bytes 100 to 255,
// which held the 300-byte image's data, read as 0xFF padding. The buffer keeps its full Capacity
// size while N drops to the new length.
TEST(FirmwareImages, ALoadReplacesTheWholeImage) {
    FlashImage flash;
    flash.load(counting(300));
    flash.load(counting(100));
    EXPECT_EQ(flash.N(), 100);
    EXPECT_EQ(flash.bytes().left(100), counting(100));
    EXPECT_EQ(flash.bytes().mid(100, 156), QByteArray(156, char(0xFF)));
    EXPECT_EQ(flash.bytes().size(), FlashImage::Capacity);
}

TEST(FirmwareImages, FilesThatCannotBeUsedAreRefusedWithTheReason) {
    QTemporaryDir dir;
    // Writes bytes to a new file in the temporary folder and returns its path. The QFile closes
    // when the lambda returns, so the data is on disk before ReadImageFile opens it.
    auto file = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    // A file of exactly Capacity bytes comes back whole, and a file one byte larger is refused.
    EXPECT_EQ(ReadImageFile(file("full.bin", counting(EepromImage::Capacity)), EepromImage::Capacity).content,
              counting(EepromImage::Capacity));
    const ImageFile empty = ReadImageFile(file("empty.bin", {}), EepromImage::Capacity);
    EXPECT_TRUE(empty.content.isEmpty());
    EXPECT_TRUE(empty.error.contains(u"пуст"_s)) << empty.error.toStdString();
    const ImageFile large =
        ReadImageFile(file("large.bin", counting(EepromImage::Capacity + 1)), EepromImage::Capacity);
    EXPECT_TRUE(large.error.contains(u"4101"_s)) << large.error.toStdString();
    const ImageFile missing = ReadImageFile(dir.filePath(u"none.bin"_s), FlashImage::Capacity);
    EXPECT_TRUE(missing.error.contains(u"none.bin"_s)) << missing.error.toStdString();
    // A FIFO chosen in the dialog is refused at once instead of waiting for a writer.
    const QString fifo = dir.filePath(u"fifo.bin"_s);
    // mkfifo creates a named pipe. Opening it for reading would block until a writer appears, so
    // ReadImageFile must reject it by its file type and end its reason with NotRegularFileText().
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const ImageFile pipe = ReadImageFile(fifo, FlashImage::Capacity);
    EXPECT_TRUE(pipe.error.endsWith(NotRegularFileText())) << pipe.error.toStdString();
}

TEST(FirmwareImages, DescriptionsInTheirColours) {
    FlashImage flash;
    flash.load(counting(1000));
    // Each entry pairs a text with a flag. For the 1000-byte image, the MCU page line, the
    // DataFlash page line and a blank entry carry true, and the numbers are the same counts as in
    // CountsFollowTheBytesLoaded.
    const Description d = FlashDescription(u"/fw/main.bin"_s, flash);
    const Description expected{
        {u"Полное имя файла: /fw/main.bin"_s, false},
        {u"Имя файла: main.bin"_s, false},
        {u"Объём, байт: 1000"_s, false},
        {u"Объём, слов: 500"_s, false},
        {u"Объём, страниц FLASH микроконтроллера: 4"_s, true},
        {u"Объём, страниц чипа DataFlash ( x 512 byte): 2"_s, true},
        {QString(), true},
        {u"Объём, фрэймов чипа DataFlash: 16"_s, false},
    };
    EXPECT_EQ(d, expected);

    EepromImage eeprom;
    eeprom.load(counting(30));
    // EepromDescription takes the short file name separately from the full path. Its page entry
    // e[4] has wider spacing than the FLASH one, and here the frame entry carries true instead.
    const Description e = EepromDescription(u"/fw/ee.bin"_s, u"ee.bin"_s, eeprom);
    ASSERT_EQ(e.size(), 6);
    EXPECT_EQ(e[4], (DescriptionLine{u"Объём, страниц   чипа DataFlash ( x 512 byte): 1"_s, false}));
    EXPECT_EQ(e[5], (DescriptionLine{u"Объём, фрэймов чипа DataFlash: 1"_s, true}));

    // The help is 12 entries, with blank texts at positions 1 and 5.
    const Description help = EepromHelp();
    ASSERT_EQ(help.size(), 12);
    EXPECT_EQ(help[0].text, u"2 варианта:"_s);
    EXPECT_TRUE(help[1].text.isEmpty() && help[5].text.isEmpty());
    EXPECT_EQ(help[9].text, u"точно соответствовать размеру старого EEPROM-а)."_s);
}

// The example of a 1 000-byte FLASH and a 30-byte EEPROM image: 25 frames.
TEST(DataFlashFrames, OrderAndContentsOfTheExample) {
    FlashImage flash;
    flash.load(counting(1000));
    EepromImage eeprom;
    eeprom.load(counting(30));
    const QByteArray key = testKey();
    const FramePlan plan(flash.dataFlashPages(), eeprom.dataFlashPages());
    ASSERT_EQ(plan.size(), 25);

    QList<std::pair<int, int>> order;
    for (int i = 0; i < plan.size(); ++i)
        order << std::pair{plan.at(i).page, plan.at(i).frame};
    QList<std::pair<int, int>> expected{{0, 0}};
    for (int page : {1, 2, 505})
        for (int f = 0; f < 8; ++f)
            expected << std::pair{page, f};
    EXPECT_EQ(order, expected);

    // The header frame is passed through unchanged, while data frames are combined with the key.
    const QByteArray header(64, 'h');
    auto frameAt = [&](int i) { return StepFrame(plan.at(i), flash, eeprom, key, header); };
    EXPECT_EQ(frameAt(0), header);
    EXPECT_EQ(frameAt(1), xored(counting(64), key)) << "page 1 frame 0: bytes 0 to 63";
    // Position 16 is FLASH frame 15, bytes 960 to 1023. Only 40 of them exist, so 24 bytes of 0xFF
    // are added, and the padding is combined with the key too.
    EXPECT_EQ(frameAt(16), xored(counting(1000).mid(960) + QByteArray(24, char(0xFF)), key))
        << "page 2 frame 7: bytes 960 to 999 and padding, all combined";
    EXPECT_EQ(frameAt(17), xored(counting(30) + QByteArray(34, char(0xFF)), key)) << "page 505 frame 0";
    // The EEPROM page's frames past its data hold only padding and come back as plain 0xFF, not
    // combined with the key. Frame 0, with 30 data bytes and 34 of padding, is combined.
    for (int i = 18; i < 25; ++i)
        EXPECT_EQ(frameAt(i), QByteArray(64, char(0xFF)))
            << "page 505 frame " << i - 17 << " is not combined";
}

TEST(DataFlashFrames, TheLastFrameOfAFullImageIsPaddedPastTheBuffer) {
    FlashImage flash;
    flash.load(QByteArray(FlashImage::Capacity, '\x11'));
    // The last frame of a full image, index 4000, holds the buffer's final byte followed by 63
    // bytes of 0xFF.
    const QByteArray frame = DataFrame(flash, flash.frames() - 1, QByteArray(64, '\0'));
    EXPECT_EQ(frame, QByteArray(1, '\x11') + QByteArray(63, char(0xFF)));
}

TEST(DataFlashFrames, HeaderCarriesTheSizesCombinedWithTheKey) {
    const QByteArray key = testKey();
    // Two generators with different seeds give headers whose random bytes differ while their size
    // fields stay equal.
    QRandomGenerator a(1), b(2);
    const QByteArray h1 = HeaderFrame(256000, 0x12345, key, a);
    const QByteArray h2 = HeaderFrame(256000, 0x12345, key, b);
    ASSERT_EQ(h1.size(), 64);
    // 256000 is 0x3E800, written big-endian in the four bytes at offsets 20 to 23. XOR with the
    // same key bytes recovers it from the header.
    const QByteArray sizes = QByteArray::fromHex("0003E800");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(quint8(h1[20 + i] ^ key[20 + i]), quint8(sizes[i])) << i;
    // Only the low 16 bits of 0x12345 are checked, big-endian at offsets 45 and 46: 0x23, then
    // 0x45.
    EXPECT_EQ(quint8(h1[45] ^ key[45]), 0x23);
    EXPECT_EQ(quint8(h1[46] ^ key[46]), 0x45);
    EXPECT_EQ(h1.mid(20, 4), h2.mid(20, 4));
    EXPECT_NE(h1.left(20), h2.left(20)) << "the rest is random";
}

TEST(DataFlashFrames, RequestAndProgressTexts) {
    QByteArray frame(64, '\0');
    frame[0] = char(0xAB);
    frame[63] = char(0x01);
    // The request is 144 characters: the 8-character ZVK+DFP= prefix, frame index 3 as one hex
    // digit, page 505 as the three hex digits 1F9, the frame's 128 hex characters from offset 12,
    // and 4 characters that crcFramed appends to the first 140.
    const QByteArray request = FrameRequest(3, 505, frame);
    ASSERT_EQ(request.size(), 144);
    EXPECT_TRUE(request.startsWith("ZVK+DFP=31F9AB00")) << request.constData();
    EXPECT_EQ(request.mid(12, 128), PlainHex(frame));
    EXPECT_EQ(request, crcFramed(request.left(140)));

    FlashImage flash;
    flash.load(counting(1000));
    EepromImage eeprom;
    eeprom.load(counting(30));
    const FramePlan plan(flash.dataFlashPages(), eeprom.dataFlashPages());
    // Progress texts number frames from 1 and count pages within each image, with the DataFlash
    // page in parentheses. Position 19 is frame index 2 on page 505, the first EEPROM page, so it
    // reads Page 1 (505), frame 3. The header reads Page 0, frame 0, with no parentheses.
    EXPECT_EQ(ProgressLine(plan.at(0)), u" Запись: Page 0, frame 0"_s);
    EXPECT_EQ(ProgressLine(plan.at(1)), u" Запись: Page 1 (1), frame 1"_s);
    EXPECT_EQ(ProgressLine(plan.at(16)), u" Запись: Page 2 (2), frame 8"_s);
    EXPECT_EQ(ProgressLine(plan.at(19)), u" Запись: Page 1 (505), frame 3"_s);
}

TEST(DataFlashReplies, DecodedByTheirShape) {
    // DfiOutcome compares the whole line. The two known IDs name their sizes, while a different
    // last byte or a trailing space both give the Device ID error.
    EXPECT_EQ(DfiOutcome("DFI=1F2300"), u" Чип DataFlash 2 Mbit - OK !!!"_s);
    EXPECT_EQ(DfiOutcome("DFI=1F2600"), u" Чип DataFlash 16 Mbit - OK !!!"_s);
    EXPECT_EQ(DfiOutcome("DFI=1F2601"), u" Ошибка Device ID чипа."_s);
    EXPECT_EQ(DfiOutcome("DFI=1F2300 "), u" Ошибка Device ID чипа."_s);

    struct Case {
        QByteArray line;
        QString outcome, label69, label86;
    };
    // The 8-character reply holds FLASH pages and EEPROM frames as two hex bytes, 0x0A = 10 and
    // 0x40 = 64, and fills only outcome and label69. The 22-character reply holds 0003E800 =
    // 256000 FLASH bytes, 1000 = 4096 EEPROM bytes, 000A = 10 FLASH pages and 40 = 64 EEPROM
    // frames, split over the two labels. Any other length, or a non-hex digit, fills only outcome.
    const Case cases[] = {
        {"DFV=0A40",
         u" Страниц FLASH: 10, фрэймов EEPROM: 64"_s,
         u" Страниц FLASH: 10, фрэймов EEPROM: 64"_s,
         {}},
        {"DFV=0003E8001000000A40", u" Байт EEPROM: 4096, фрэймов EEPROM: 64"_s,
         u" Байт FLASH: 256000, страниц FLASH: 10"_s, u" Байт EEPROM: 4096, фрэймов EEPROM: 64"_s},
        {"DFV=0A4012", u"Length<>8, length<>22"_s, {}, {}},
        {"DFV=0G40", u" Ошибка в ответе: DFV=0G40"_s, {}, {}},
    };
    for (const Case& c : cases) {
        const DfvView v = DecodeDfv(c.line);
        EXPECT_EQ(v.outcome, c.outcome) << c.line.constData();
        EXPECT_EQ(v.label69, c.label69) << c.line.constData();
        EXPECT_EQ(v.label86, c.label86) << c.line.constData();
    }

    // The code is the two characters after RLMORVEX=. Anything after them is ignored, and a single
    // character gives no code.
    EXPECT_EQ(RebootCode("RLMORVEX=5A"), u"5A"_s);
    EXPECT_EQ(RebootCode("RLMORVEX=5A and more"), u"5A"_s);
    EXPECT_EQ(RebootCode("RLMORVEX=5"), std::nullopt);
}

TEST(EepromTools, ByteCountAndReadRequest) {
    struct Case {
        const char* text;
        int n;
        QString error;
    };
    // Accepted counts run from 1 to 4095. 4096 and 0 fail the range check, while a letter O in
    // place of a zero and an empty text fail the digit check.
    for (const Case& c : {Case{"30", 30, {}}, Case{"4095", 4095, {}}, Case{"4096", 0, EepromText::BadRange},
                          Case{"0", 0, EepromText::BadRange}, Case{"3O", 0, EepromText::BadDigits},
                          Case{"", 0, EepromText::BadDigits}}) {
        const ByteCount count = ValidateByteCount(QString::fromLatin1(c.text));
        EXPECT_EQ(count.n, c.n) << c.text;
        EXPECT_EQ(count.error, c.error) << c.text;
    }
    // The count goes into the request as three upper-case hex digits: 30 is 01E, 4095 is FFF.
    EXPECT_EQ(EepromReadRequest(30), "ZVK+EEPROM01E?");
    EXPECT_EQ(EepromReadRequest(4095), "ZVK+EEPROMFFF?");
}

TEST(EepromTools, OnlyAReplyOfTheExactLengthIsRead) {
    const QByteArray bytes = counting(30);
    // The 7 characters of EEPROM= plus two hex digits for each of the 30 bytes give 67.
    // DecodeEepromReply needs exactly that length for the count asked, and hex digits throughout.
    const QByteArray reply = "EEPROM=" + PlainHex(bytes);
    ASSERT_EQ(reply.size(), 67);
    EXPECT_EQ(DecodeEepromReply(reply, 30), bytes);
    EXPECT_EQ(DecodeEepromReply(reply.chopped(1), 30), std::nullopt);
    EXPECT_EQ(DecodeEepromReply(reply + "0", 30), std::nullopt);
    QByteArray garbled = reply;
    // Offset 20 falls inside the hex data, so a non-hex character there must make the whole reply
    // unreadable.
    garbled[20] = 'x';
    EXPECT_EQ(DecodeEepromReply(garbled, 30), std::nullopt);
}

TEST(EepromTools, ListingLines) {
    // Each listing line is the address as four decimal digits, the byte in hex and in decimal,
    // then its character. A control byte such as 0x0A shows as ?, a space shows as itself, and
    // 0xC0 is read as Windows-1251.
    EXPECT_EQ(EepromListingLine(5, 0x41), u"0005   0x41   Dec=65   Txt=A"_s);
    EXPECT_EQ(EepromListingLine(1234, 0x0A), u"1234   0x0A   Dec=10   Txt=?"_s);
    EXPECT_EQ(EepromListingLine(0, 0xC0), u"0000   0xC0   Dec=192   Txt=А"_s) << "Windows-1251 А";
    EXPECT_EQ(EepromListingLine(7, 0x20), u"0007   0x20   Dec=32   Txt= "_s);
}

TEST(EepromTools, GenerateAndReplace) {
    EepromReadout readout;
    readout.store(QByteArray(100, '\x07'));
    EepromImage image;
    image.load(counting(300));
    // Generating from the readout replaces the 300-byte image with the first 100 readout bytes: 2
    // frames, with bytes 100 to 127 of the second frame set to 0xFF rather than the earlier
    // image's bytes.
    GenerateEepromImage(image, readout, 100);
    EXPECT_EQ(image.N(), 100);
    EXPECT_EQ(image.dataFlashPages(), 1);
    EXPECT_EQ(image.frames(), 2);
    EXPECT_EQ(image.bytes().left(100), QByteArray(100, '\x07'));
    EXPECT_EQ(image.bytes().mid(100, 28), QByteArray(28, char(0xFF))) << "the last frame holds no left-overs";

    image.load(counting(50));
    // Replacing as many bytes as the 50-byte image holds is refused with ReplaceTooLong and leaves
    // the image untouched. Replacing 10 bytes overwrites only the start and keeps N at 50.
    EXPECT_EQ(ReplaceEepromStart(image, readout, 50), EepromText::ReplaceTooLong);
    EXPECT_EQ(image.bytes().left(50), counting(50)) << "a refused replace changes nothing";
    EXPECT_EQ(ReplaceEepromStart(image, readout, 10), QString());
    EXPECT_EQ(image.bytes().left(10), QByteArray(10, '\x07'));
    EXPECT_EQ(image.bytes().mid(10, 40), counting(50).mid(10));
    EXPECT_EQ(image.N(), 50);
    EXPECT_EQ(EepromText::Replaced(10),
              u"Операция по замене первых 10 байт в загруженном файле прошивки EEPROM выполнена успешно!"_s);
}

} // namespace
