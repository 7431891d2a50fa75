/*
 * Runs the EEPROM tools against the shared EEPROM image and a readout this object keeps. read asks
 * the controller for the first N bytes through the request engine. It stores the decoded bytes in
 * the readout and passes a listing to the optional callback. generate and replace then copy from
 * that readout into the image without using the link. Each of the three validates the count field
 * and reports a bad value in an error box.
 */
#include "firmware/EepromTools.h"

#include "link/LinkState.h"
#include "link/OperationFrame.h"
#include "link/OperationUi.h"
#include "link/Outcome.h"
#include "link/RequestEngine.h"

namespace zvk {

EepromTools::EepromTools(LinkState& state, RequestEngine& engine, OperationUi& ui, EepromImage& image)
    : m_state(state), m_engine(engine), m_ui(ui), m_image(image) {}

// Shows the error box itself, so callers just stop on nullopt.
std::optional<int> EepromTools::validCount(const QString& text) {
    const ByteCount count = ValidateByteCount(text);
    if (!count.error.isEmpty()) {
        m_ui.errorBox(count.error);
        return std::nullopt;
    }
    return count.n;
}

std::optional<QString> EepromTools::read(const QString& count) {
    // Checked before validation, so a busy line returns quietly with no box.
    if (m_engine.lineInUse())
        return std::nullopt;
    const std::optional<int> n = validCount(count);
    if (!n || !m_state.TextLinkReady())
        return std::nullopt;
    OperationFrame frame(m_engine, m_ui, QStringLiteral(" Считывание EEPROM ..."));
    // Waits up to ReadWaitS seconds for a line starting "EEPROM=". Only a Matched result is
    // decoded from LastLine.
    const int result =
        m_engine.Ozidanie(EepromReadRequest(*n), "EEPROM=", TermCRLF, Match::Prefix, ReadWaitS);
    QString outcome;
    if (result != RequestEngine::Matched) {
        outcome = m_engine.unmatched(result, Outcome::NoReply);
    } else if (const std::optional<QByteArray> bytes = DecodeEepromReply(m_engine.LastLine, *n)) {
        // store replaces only the first n bytes. Bytes past n keep the values of an earlier,
        // longer read, or zero if there was none.
        m_readout.store(*bytes);
        QStringList lines;
        lines.reserve(*n);
        for (int k = 0; k < *n; ++k)
            lines << EepromListingLine(k, static_cast<unsigned char>(bytes->at(k)));
        // Without a listing callback the read still stores the bytes and reports success.
        if (m_listing)
            m_listing(lines);
        outcome = QStringLiteral(" EEPROM успешно считано.");
    } else {
        // A reply of the right length with a character that is not a digit is as unusable as a short
        // one: nothing is stored.
        outcome = Outcome::BadLength;
    }
    frame.finish(outcome);
    return outcome;
}

std::optional<Description> EepromTools::generate(const QString& count) {
    const std::optional<int> n = validCount(count);
    if (!n)
        return std::nullopt;
    // No link is used: the image is rebuilt from whatever the readout holds, which is zeros if
    // nothing was read.
    GenerateEepromImage(m_image, m_readout, *n);
    return EepromDescription(EepromText::ReadFromController, EepromText::ReadFromController, m_image);
}

bool EepromTools::replace(const QString& count) {
    const std::optional<int> n = validCount(count);
    if (!n)
        return false;
    // A count not smaller than the loaded image's N is refused. The image is left unchanged and
    // only the error box shows.
    const QString error = ReplaceEepromStart(m_image, m_readout, *n);
    if (!error.isEmpty()) {
        m_ui.errorBox(error);
        return false;
    }
    m_ui.warningBox(EepromText::Replaced(*n));
    return true;
}

} // namespace zvk
