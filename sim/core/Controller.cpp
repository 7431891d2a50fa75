/*
 * Turns each request into a Reply without doing any input or output. handleLine filters the text
 * protocol and hands whatever follows "ZVK+" to handleCommand, which dispatches to the parameter,
 * adapter, EEPROM, DataFlash and bootloader handlers. handleModbus serves RTU reads of the status
 * block and two register writes. Time enters only through advance, which counts down a reboot and
 * steps the site and its adapters once per whole second. DataFlash frames sit in a map keyed by
 * page * 8 + frame; noteFrameWritten tracks the order after each header frame, so the bootloader
 * jump can report through loaderCheck whether a complete image arrived in sequence.
 */
#include "core/Controller.h"

#include "core/Hex.h"
#include "core/StatusBlock.h"
#include "link/Frames.h"

#include <algorithm>
#include <cmath>

namespace zvk::sim {

namespace {

constexpr int ModbusSlave = 0x1F;
constexpr int AirConditionerSlave = 0x26;
// Every EEPROM image, generated or supplied, ends up exactly this many bytes long.
constexpr int EepromSize = 4096;
constexpr int FirstEepromPage = 505;
constexpr int FramesPerPage = 8;
constexpr int FrameBytes = 64;
// The length is 8 for "ZVK+DFP=", plus 1 frame digit, 3 page digits, 128 data digits and 4 CRC
// characters: 8+1+3+128+4 = 144.
constexpr int FrameRequestLength = 144;

// Modbus RTU sends the CRC low byte first, so the low byte is appended before the high byte.
QByteArray modbusFrame(QByteArray body) {
    const std::uint16_t crc = Crc16(body);
    body.append(static_cast<char>(crc & 0xFF));
    body.append(static_cast<char>(crc >> 8));
    return body;
}

// An exception reply holds the slave address, the function code with its top bit set, and the
// exception code, followed by the CRC.
QByteArray modbusException(int function, int code) {
    QByteArray body;
    body.append(static_cast<char>(ModbusSlave));
    body.append(static_cast<char>(function | 0x80));
    body.append(static_cast<char>(code));
    return modbusFrame(body);
}

// QByteArray's char may be signed, so the value is cast through unsigned char; without it, 0xFF
// would read as -1 and corrupt the shifts and XORs it feeds.
int u8(const QByteArray& b, int i) {
    return static_cast<unsigned char>(b[i]);
}

} // namespace

// The image is built from IMEI_EEPROM followed by the listed groups in this fixed order, each hex
// payload decoded to bytes. Next come the SRVAPN address part and its text, then the "ZVK-35"
// marker; everything past the content stays 0xFF.
QByteArray makeEeprom(const ParamStore& params) {
    QByteArray e(EepromSize, static_cast<char>(0xFF));
    QByteArray content = QByteArray::fromHex(params.payload("IMEI_EEPROM"));
    for (const char* g : {"VT", "PGU", "PGT", "PGTAKB", "PGTFCU", "PorMIXER", "KOLAKB", "MB", "CONSRV", "LAN",
                          "TIPES", "TIPIVP", "MODECONFIGPORT", "MODES", "GENERAL_MODE"})
        content += QByteArray::fromHex(params.payload(g));
    const QByteArray srv = params.payload("SRVAPN");
    content += QByteArray::fromHex(srv.left(12));
    // The truncate flag makes the text exactly 20 bytes. The default tail "internet" (8 bytes)
    // gets 12 NUL bytes, and a longer APN is cut.
    content += srv.mid(12).leftJustified(20, '\0', true);
    content += "ZVK-35";
    e.replace(0, content.size(), content);
    return e;
}

// MODECONFIGPORT and TIPIVP are set before config.payloads is applied, so an explicit payload for
// either group overrides the flag. modbusPort true stores "00", which textPort reads as Modbus
// mode.
Controller::Controller(const ControllerConfig& config) : m_config(config), m_site(config.seed) {
    m_params.setPayload("MODECONFIGPORT", config.modbusPort ? "00" : "01");
    m_params.setPayload("TIPIVP", hexByte(static_cast<std::uint8_t>(config.rectifier)));
    for (auto it = config.payloads.cbegin(); it != config.payloads.cend(); ++it)
        m_params.setPayload(it.key(), it.value());
    // headerSizes indexes key bytes up to 46 without bounds checks, so a key of any other length
    // is replaced by 64 zero bytes.
    if (m_config.frameKey.size() != FrameBytes)
        m_config.frameKey = QByteArray(FrameBytes, '\0');

    SiteRandom& rng = m_site.rng();
    // TQ7710-5M at 9, 10, 32 and TQ7710-5M2 at 28, 29, 37 serve boxes 1, 2, 3; the air
    // conditioner's adapter is slave 38.
    m_adapters[9] = std::make_shared<SensorAdapter5M>(0, 3, rng);
    m_adapters[10] = std::make_shared<SensorAdapter5M>(1, 0, rng);
    m_adapters[32] = std::make_shared<SensorAdapter5M>(2, 1, rng);
    m_adapters[28] = std::make_shared<SensorAdapter5M2>(0, 2, rng);
    m_adapters[29] = std::make_shared<SensorAdapter5M2>(1, 4, rng);
    m_adapters[37] = std::make_shared<SensorAdapter5M2>(2, 2, rng);
    m_adapters[AirConditionerSlave] =
        std::make_shared<AirConditionerAdapter>(config.airConditionerVersion, rng);
    // This runs only after every adapter exists, so each one starts from the current site state.
    refreshAdapters();

    // Without a supplied image, only a snapshot of the starting parameters is kept; it is taken
    // after the payloads are applied, so later writes do not alter the generated image. A supplied
    // image is cut or 0xFF-padded to 4096 bytes.
    if (config.eeprom.isEmpty()) {
        m_powerUpParams = m_params;
    } else {
        m_eeprom = config.eeprom.left(EepromSize);
        if (m_eeprom.size() < EepromSize)
            m_eeprom.append(QByteArray(EepromSize - m_eeprom.size(), static_cast<char>(0xFF)));
    }
}

// The image is built lazily through the mutable member. When a supplied image was stored in the
// constructor, m_eeprom is never empty and nothing is generated.
const QByteArray& Controller::eeprom() const {
    if (m_eeprom.isEmpty())
        m_eeprom = makeEeprom(m_powerUpParams);
    return m_eeprom;
}

// A negative time scale is clamped to 0, which makes every delay 0. At scale 0.5, ChipErase's 3000
// ms becomes 1500 ms, rounded to the nearest millisecond.
int Controller::scaled(int ms) const {
    return static_cast<int>(std::lround(std::max(0.0, m_config.timeScale) * ms));
}

Reply Controller::reply(const QList<QByteArray>& lines, int jobMs) const {
    Reply r;
    r.lines = lines;
    r.delayMs = scaled(jobMs);
    return r;
}

// Returns nullptr for any slave without an adapter, and every caller checks for it.
Adapter* Controller::adapter(int slave) const {
    const auto it = m_adapters.find(slave);
    return it == m_adapters.end() ? nullptr : it->get();
}

void Controller::refreshAdapters() {
    for (const auto& a : m_adapters)
        a->refresh(m_site);
}

// The reboot countdown runs even on a static site. Leftover milliseconds carry over between calls:
// two calls of 600 ms give one site step and leave 200 ms pending.
void Controller::advance(qint64 ms) {
    m_rebootLeftMs = std::max<qint64>(0, m_rebootLeftMs - ms);
    // Returning before accumulating keeps a static site from storing up a burst of steps.
    if (m_config.staticSite)
        return;
    m_pendingMs += ms;
    while (m_pendingMs >= 1000) {
        m_pendingMs -= 1000;
        m_site.step(m_params);
        for (const auto& a : m_adapters)
            a->step(m_site);
    }
}

QByteArray Controller::statusBlock() const {
    return buildStatusBlock(m_config.firmware, m_site, m_params);
}

QByteArray Controller::statusText() const {
    return statusLine(statusBlock());
}

// While rebooting, every line gets an empty Reply, meaning no answer. Only these two requests are
// accepted without the "ZVK+" prefix.
Reply Controller::handleLine(const QByteArray& line) {
    if (rebooting())
        return {};
    if (line == "SET_CONFIG_MODE?")
        return reply({"ZVKOK"});
    if (line == "AR**V") // link check during a DataFlash write
        return reply({"W**V"});
    if (!line.startsWith("ZVK+"))
        return {};
    // The full line is passed along because the CRC-checked handlers parse it from its start.
    return handleCommand(line.mid(4), line);
}

// The specific commands are tested before the generic "name?" and "name=" fallbacks at the end.
// Anything unrecognised gets an empty Reply rather than ERROR.
Reply Controller::handleCommand(const QByteArray& body, const QByteArray& line) {
    if (body == "TS?")
        return reply({statusText()}, JobTime::Status);
    if (body == "DISCONNECT") {
        Reply r = reply({"DISCONNECT"});
        r.after = LineAction::EndSession;
        r.afterDelayMs = scaled(JobTime::DisconnectGrace);
        return r;
    }
    if (body == "RELOAD_FIRST_CONDITION" || body == "RELOAD_SECOND_CONDITION" ||
        body == "RELOAD_3_CONDITION") {
        m_site.reloadClimate(body == "RELOAD_FIRST_CONDITION"    ? 0
                             : body == "RELOAD_SECOND_CONDITION" ? 1
                                                                 : 2);
        return reply({"ZVKOK"});
    }
    // Adapter reads carry no CRC and are parsed from the body; adapter writes do carry one and are
    // parsed from the whole line.
    if (body.startsWith("MBADRW") && body.endsWith('?'))
        return adapterRead(body);
    if (body.startsWith("MBADWW="))
        return adapterWrite(line);
    if (body.startsWith("EEPROM") && body.endsWith('?'))
        return eepromRead(body);
    if (body == "DFI?") {
        const QByteArray id = m_config.chip == DataFlashChip::Mbit2    ? "DFI=1F2300"
                              : m_config.chip == DataFlashChip::Mbit16 ? "DFI=1F2600"
                                                                       : "DFI=FFFFFF";
        return reply({id});
    }
    // A chip erase drops every stored frame and resets the write tracking, so frames sent before
    // the next header count toward no write.
    if (body == "DFC?") {
        if (m_config.chip == DataFlashChip::None)
            return error();
        m_dataFlash.clear();
        m_lastFrame = -1;
        m_outOfOrder = false;
        return reply({"ZVKOK"}, JobTime::ChipErase);
    }
    // Only keys 0..7 (page 0, which holds the header) are removed; all other frames stay.
    if (body == "DF0PC?") {
        if (m_config.chip == DataFlashChip::None)
            return error();
        for (int f = 0; f < FramesPerPage; ++f)
            m_dataFlash.remove(f);
        m_lastFrame = -1;
        m_outOfOrder = false;
        return reply({"ZVKOK"}, JobTime::PageErase);
    }
    if (body == "DFV?")
        return dataFlashVerify();
    if (body.startsWith("DFP="))
        return dataFlashWrite(line);
    // The loader check runs at the jump, not after the reboot. The countdown covers both the jump
    // and the reboot, and handleLine and handleModbus ignore all input for that whole time.
    if (body == "JampToBootLoader") {
        m_rebootCode = loaderCheck();
        Reply r = reply({"Refresh firmware start ..."}, JobTime::BootJump);
        r.after = LineAction::EndSession;
        m_rebootLeftMs = scaled(JobTime::BootJump) + scaled(JobTime::Reboot);
        return r;
    }
    // Reports "FF" until the first jump, and afterwards the code from the last jump.
    if (body == "RLMORVEX?")
        return reply({"RLMORVEX=" + m_rebootCode});
    // Each prefix is 8 characters long, and adapterService expects exactly two hex digits after
    // it.
    for (const char* service : {"DFI_MBAD", "DFC_MBAD", "TFW_MBAD", "DFV_MBAD", "JBL_MBAD"}) {
        if (body.startsWith(service))
            return adapterService(body);
    }
    if (body.endsWith('?')) {
        const QByteArray name = body.chopped(1);
        if (findGroup(name))
            return reply({m_params.readReply(name)});
        return {};
    }
    // Requiring eq > 0 rejects a line that starts with '='.
    const qsizetype eq = body.indexOf('=');
    if (eq > 0 && findGroup(body.left(eq)))
        return parameterWrite(body.left(eq), line);
    return {};
}

// The payload lies between "ZVK+name=" and the 4 CRC characters. For "ZVK+VT=1E3C78" plus a CRC
// (17 characters), start = 4+2+1 = 7 and the length is 17-7-4 = 6, which gives "1E3C78".
Reply Controller::parameterWrite(const QByteArray& name, const QByteArray& line) {
    if (!CheckCRC(line))
        return error();
    const qsizetype start = 4 + name.size() + 1;
    const QByteArray payload = line.mid(start, line.size() - start - 4);
    switch (m_params.write(name, payload)) {
    case ParamStore::WriteResult::Ok:
        // Adapters are refreshed after every accepted write.
        refreshAdapters();
        return reply({"ZVKOK"});
    case ParamStore::WriteResult::Malformed:
        return error();
    case ParamStore::WriteResult::Unknown:
        break;
    }
    return {};
}

Reply Controller::adapterRead(const QByteArray& body) {
    // "MBADRW" slave start count "?"
    if (body.size() != 13 || !allHex(body.mid(6, 6)))
        return {};
    const int slave = static_cast<int>(*parseHex(body.mid(6, 2)));
    const int start = static_cast<int>(*parseHex(body.mid(8, 2)));
    const int count = static_cast<int>(*parseHex(body.mid(10, 2)));
    const Adapter* a = adapter(slave);
    // An unknown slave and a failed read give the same ERROR_READ line, and both take AdapterRead
    // time.
    const auto regs = a ? a->read(start, count) : std::nullopt;
    if (!regs)
        return reply({AddCRC("MBADRW=ERROR_READ")}, JobTime::AdapterRead);
    return reply({AddCRC("MBADRW=" + PlainHex(*regs))}, JobTime::AdapterRead);
}

Reply Controller::adapterWrite(const QByteArray& line) {
    // "ZVK+MBADWW=" slave register high low CRC
    if (line.size() != 23 || !CheckCRC(line) || !allHex(line.mid(11, 8)))
        return error();
    const int slave = static_cast<int>(*parseHex(line.mid(11, 2)));
    const int reg = static_cast<int>(*parseHex(line.mid(13, 2)));
    const auto value = static_cast<std::uint16_t>(*parseHex(line.mid(15, 4)));
    Adapter* a = adapter(slave);
    if (!a || !a->write(reg, value))
        return reply({AddCRC("MBADWW=ERROR_WRITE")}, JobTime::AdapterWrite);
    // The written adapter alone is refreshed, so its readings match the new value.
    a->refresh(m_site);
    return reply({"ZVKOK"}, JobTime::AdapterWrite);
}

Reply Controller::eepromRead(const QByteArray& body) {
    // "EEPROM" count(3 hex) "?"
    if (body.size() != 10 || !allHex(body.mid(6, 3)))
        return {};
    const int n = static_cast<int>(*parseHex(body.mid(6, 3)));
    return reply({"EEPROM=" + PlainHex(eeprom().left(n))});
}

Reply Controller::dataFlashWrite(const QByteArray& line) {
    // "ZVK+DFP=" frame(1 decimal) page(3 hex) data(128 hex) CRC
    if (line.size() != FrameRequestLength || !CheckCRC(line))
        return error();
    const char frame = line[8];
    // The frame number is a single decimal digit from '0' to '7', unlike the hex page that follows
    // it.
    if (frame < '0' || frame > '7' || !allHex(line.mid(9, 3)) || !allHex(line.mid(12, 2 * FrameBytes)))
        return error();
    // The chip test comes after the format checks, but both give the same ERROR.
    if (m_config.chip == DataFlashChip::None)
        return error();
    const int page = static_cast<int>(*parseHex(line.mid(9, 3)));
    // Page 0x1F9 (505), frame 3 gives key 505*8+3 = 4043. Writing the same key again replaces the
    // stored frame.
    const int key = page * FramesPerPage + (frame - '0');
    m_dataFlash[key] = QByteArray::fromHex(line.mid(12, 2 * FrameBytes));
    noteFrameWritten(key);
    return reply({"ZVKOK"}, JobTime::FrameWrite);
}

bool Controller::holdsData(int key) const {
    // Erased flash reads 0xFF, the same as a padding frame written as it is.
    const auto it = m_dataFlash.find(key);
    return it != m_dataFlash.end() && *it != QByteArray(FrameBytes, static_cast<char>(0xFF));
}

// The FLASH size is big-endian in header bytes 20..23 and the EEPROM size is in bytes 45..46, each
// byte XORed with the key byte at the same position. Header bytes 00 00 03 E8 with zero key bytes
// there give 1000.
std::optional<Controller::ImageSizes> Controller::headerSizes() const {
    if (!holdsData(0))
        return std::nullopt;
    const QByteArray& h = m_dataFlash[0];
    const QByteArray& k = m_config.frameKey;
    ImageSizes sizes;
    for (int i = 20; i < 24; ++i)
        sizes.flashBytes = (sizes.flashBytes << 8) | static_cast<std::uint32_t>(u8(h, i) ^ u8(k, i));
    sizes.eepromBytes = static_cast<std::uint32_t>(((u8(h, 45) ^ u8(k, 45)) << 8) | (u8(h, 46) ^ u8(k, 46)));
    return sizes;
}

int Controller::nextFrame(int key) const {
    const std::optional<ImageSizes> sizes = headerSizes();
    if (!sizes)
        return -1;
    const auto pages = [](std::uint32_t bytes) {
        return static_cast<int>((bytes + FramesPerPage * FrameBytes - 1) / (FramesPerPage * FrameBytes));
    };
    const int flashEnd = FramesPerPage * (1 + pages(sizes->flashBytes));
    const int eepromStart = FramesPerPage * FirstEepromPage;
    const int eepromEnd = eepromStart + FramesPerPage * pages(sizes->eepromBytes);
    int next = key == 0 ? FramesPerPage : key + 1;
    if (next >= flashEnd && next < eepromStart)
        next = eepromStart;
    const bool inImage = next >= eepromStart ? next < eepromEnd : next < flashEnd;
    return inImage ? next : -1;
}

// Once set, the out-of-order flag stays set until the next header frame or an erase.
void Controller::noteFrameWritten(int key) {
    if (key == 0) {
        // A new header starts a new write.
        m_lastFrame = 0;
        m_outOfOrder = false;
        return;
    }
    if (m_lastFrame < 0 || key == m_lastFrame) // no write under way, or a frame sent again
        return;
    if (key != nextFrame(m_lastFrame))
        m_outOfOrder = true;
    m_lastFrame = key;
}

QByteArray Controller::loaderCheck() const {
    // What the loader checks before it programs the microcontroller: the header, every frame the
    // header's sizes call for, and a write that went frame after frame.
    const std::optional<ImageSizes> sizes = headerSizes();
    if (!sizes || sizes->flashBytes == 0)
        return RebootNoImage;
    // Whole frames count here, not pages: flashBytes 1000 needs 16 frames (keys 8..23), and
    // eepromBytes 100 needs 2 frames (4040 and 4041).
    const auto frames = [](std::uint32_t bytes) { return static_cast<int>((bytes + FrameBytes - 1) / FrameBytes); };
    for (int g = 0; g < frames(sizes->flashBytes); ++g) {
        if (!holdsData(FramesPerPage + g))
            return RebootIncomplete;
    }
    for (int g = 0; g < frames(sizes->eepromBytes); ++g) {
        if (!holdsData(FramesPerPage * FirstEepromPage + g))
            return RebootIncomplete;
    }
    // The order test comes last, so a missing frame is reported as E2 even when the write was also
    // out of order.
    if (m_outOfOrder)
        return RebootOutOfOrder;
    return RebootOk;
}

Reply Controller::dataFlashVerify() const {
    // What the loader finds in the chip: the sizes in the header frame, the FLASH pages that hold
    // data and the EEPROM frames that do (erased frames and padding read 0xFF).
    const ImageSizes sizes = headerSizes().value_or(ImageSizes{});
    const std::uint32_t flashBytes = sizes.flashBytes;
    const std::uint32_t eepromBytes = sizes.eepromBytes;
    QList<int> flashPages;
    int eepromFrames = 0;
    for (auto it = m_dataFlash.cbegin(); it != m_dataFlash.cend(); ++it) {
        const int page = it.key() / FramesPerPage;
        if (!holdsData(it.key()))
            continue;
        // FLASH is counted by distinct pages from 1 below FirstEepromPage, and page 0 (the header)
        // is never counted. EEPROM is counted frame by frame.
        if (page >= 1 && page < FirstEepromPage && !flashPages.contains(page))
            flashPages.append(page);
        if (page >= FirstEepromPage)
            ++eepromFrames;
    }
    const auto pages = static_cast<std::uint32_t>(flashPages.size());
    const auto frames = static_cast<std::uint32_t>(eepromFrames);
    if (m_config.shortDfv)
        return reply({"DFV=" + hexField(pages, 2) + hexField(frames, 2)}, JobTime::Verify);
    return reply({"DFV=" + hexField(flashBytes, 8) + hexField(eepromBytes, 4) + hexField(pages, 4) +
                  hexField(frames, 2)},
                 JobTime::Verify);
}

// A malformed slave field gets no answer, and any valid slave other than the air conditioner's
// gets ERROR.
Reply Controller::adapterService(const QByteArray& body) {
    const QByteArray service = body.left(8);
    const QByteArray slaveDigits = body.mid(8);
    if (slaveDigits.size() != 2 || !allHex(slaveDigits))
        return {};
    if (static_cast<int>(*parseHex(slaveDigits)) != AirConditionerSlave)
        return error();
    const int job = service == "DFI_MBAD"   ? JobTime::AdapterDfCheck
                    : service == "DFC_MBAD" ? JobTime::AdapterDfErase
                    : service == "TFW_MBAD" ? JobTime::AdapterTransfer
                    : service == "DFV_MBAD" ? JobTime::AdapterVerify
                                            : JobTime::AdapterFlash;
    return reply({"ZVKOK_MB"}, job);
}

Reply Controller::handleModbus(const QByteArray& frame) {
    // Frames for other slaves are ignored, as they are during a reboot. a and b are the two
    // big-endian 16-bit fields of the request.
    if (rebooting() || frame.size() != 8 || u8(frame, 0) != ModbusSlave)
        return {};
    Reply r;
    r.binary = true;
    r.delayMs = scaled(JobTime::Command);
    const int function = u8(frame, 1);
    const int a = (u8(frame, 2) << 8) | u8(frame, 3);
    const int b = (u8(frame, 4) << 8) | u8(frame, 5);
    if (function == 0x03) {
        const QByteArray block = statusBlock();
        const int registers = static_cast<int>(block.size() / 2);
        // The status block is read as 16-bit registers, and 125 is the Modbus limit per read. With
        // a 40-byte block (20 registers), a=18 and b=2 is served, but a=19 and b=2 gives exception
        // 02.
        if (b < 1 || b > 125 || a + b > registers) {
            r.lines = {modbusException(function, 0x02)};
            return r;
        }
        QByteArray body;
        body.append(static_cast<char>(ModbusSlave));
        body.append(static_cast<char>(0x03));
        body.append(static_cast<char>(2 * b));
        body.append(block.mid(2 * a, 2 * b));
        r.lines = {modbusFrame(body)};
        return r;
    }
    if (function == 0x06) {
        // Register 0 set to 0x1234 is echoed, and then the controller is told to connect to the
        // server. Register 5 set to 1 selects the text port ("01"), and set to 0 selects Modbus
        // ("00").
        if (a == 0 && b == 0x1234) {
            r.lines = {frame};
            r.after = LineAction::ConnectServer;
        } else if (a == 5 && (b == 0 || b == 1)) {
            m_params.setPayload("MODECONFIGPORT", b ? "01" : "00");
            r.lines = {frame};
        } else {
            // Any other value on registers 0 or 5 gives exception 03, and any other register gives
            // 02.
            r.lines = {modbusException(function, (a == 0 || a == 5) ? 0x03 : 0x02)};
        }
        return r;
    }
    // Every function other than 03 and 06 gives exception 01.
    r.lines = {modbusException(function, 0x01)};
    return r;
}

} // namespace zvk::sim
