#pragma once
// The tools that keep a site's settings across a reflash: read the first N bytes of the controller's
// EEPROM, use them as the EEPROM image ("Сгенерить") or put them over the start of a loaded image
// ("Заменить"). The read is an operation on the link; the other two work on memory only.

#include "firmware/FirmwareImages.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace zvk {

class LinkState;
class OperationUi;
class RequestEngine;

class EepromTools {
public:
    // Shows the listing of a successful read (TForm8).
    using Listing = std::function<void(const QStringList& lines)>;

    EepromTools(LinkState& state, RequestEngine& engine, OperationUi& ui, EepromImage& image);
    void setListing(Listing listing) { m_listing = std::move(listing); }

    // Each takes the text of the byte count field. The outcome shown, or nothing when the operation did
    // not run (a validation box, no usable link, the line in use).
    std::optional<QString> read(const QString& count);
    // Generate and replace return the new description of the image when it changed.
    std::optional<Description> generate(const QString& count);
    bool replace(const QString& count);

    const EepromReadout& readout() const { return m_readout; }

    static constexpr int ReadWaitS = 10;

private:
    std::optional<int> validCount(const QString& text);

    LinkState& m_state;
    RequestEngine& m_engine;
    OperationUi& m_ui;
    EepromImage& m_image;
    EepromReadout m_readout;
    Listing m_listing;
};

} // namespace zvk
