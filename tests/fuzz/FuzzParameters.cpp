// A parameter group's reply as a controller sends it. The first byte chooses the group, the second
// whether a right CRC is appended (random bytes almost never carry one), the rest is the data after
// the group's prefix. Nothing may crash or read past the line; and a reply of numeric fields that
// decodes must give controls whose write request carries the same values back.

#include "config/Catalogue.h"
#include "config/Parameters.h"
#include "link/Frames.h"

#include <cstdint>
#include <cstdlib>
#include <variant>

namespace {
bool numericOnly(const zvk::ParameterGroup& group) {
    for (const zvk::ParameterField& f : group.fields) {
        switch (f.kind) {
        case zvk::FieldKind::Mac:
        case zvk::FieldKind::Apn:
        case zvk::FieldKind::TextToEnd:
        case zvk::FieldKind::MeterType:
            return false;
        default:
            break;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const QList<zvk::ParameterGroup>& catalogue = zvk::ParameterCatalogue();
    const zvk::ParameterGroup& group = catalogue[data[0] % catalogue.size()];
    QByteArray line =
        group.replyPrefix() + QByteArray(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    if (data[1] & 1)
        line = zvk::AddCRC(line);
    const auto decoded = zvk::DecodeParameterReply(group, line);
    const auto* values = std::get_if<zvk::ParameterValues>(&decoded);
    if (!values || group.writeButton.isEmpty())
        return 0;
    const auto request = zvk::BuildParameterWrite(group, *values);
    if (!numericOnly(group))
        return 0;
    const auto* bytes = std::get_if<QByteArray>(&request);
    if (!bytes)
        std::abort(); // what a reply put into the controls must convert back
    // "ZVK+NAME=" payload CRC: the payload as a reply again.
    const qsizetype head = 4 + group.replyPrefix().size();
    const QByteArray again = zvk::AddCRC(group.replyPrefix() + bytes->mid(head, bytes->size() - head - 4));
    const auto redecoded = zvk::DecodeParameterReply(group, again);
    const auto* back = std::get_if<zvk::ParameterValues>(&redecoded);
    if (!back || *back != *values)
        std::abort();
    return 0;
}
