/*
 * Builds the JSON of one controller and of one event by hand, appending to a caller's byte buffer
 * through the TextOut helpers, so callers put their own arrays or envelopes around each object.
 * appendTime and appendColour write null for a missing value, and appendController and appendEvent
 * use them for every time and alarm colour. Identifiers are written as JSON strings, not numbers.
 */
#include "fleet/FleetJson.h"

#include "fleet/FleetConfig.h"
#include "fleet/TextOut.h"
#include "status/StatusIndicators.h"

namespace zvk::fleet {

using text::appendInteger;
using text::appendJsonString;
using text::appendNumber;

// Any ms of 0 or below becomes null, not just 0, so a negative time also reads as never.
void appendTime(QByteArray& out, qint64 ms) {
    if (ms <= 0)
        out += "null";
    else
        appendJsonString(out, isoTime(ms));
}

void appendColour(QByteArray& out, Rgb colour) {
    const QString name = colourName(colour);
    if (name.isEmpty())
        out += "null";
    else
        appendJsonString(out, name);
}

void appendController(QByteArray& out, const ControllerView& c, qint64 nowMs) {
    const ControllerRow& r = c.row;
    // The id goes inside quotes, so controller 42 is written as "id":"42", a string; appendEvent
    // does the same for "controller".
    out += "{\"id\":\"";
    appendInteger(out, r.id);
    out += "\",\"connected\":";
    out += r.connected ? "true" : "false";
    out += ",\"address\":";
    appendJsonString(out, r.address);
    // A controller without a node gets no "node" key at all, rather than null.
    if (!r.node.isEmpty()) {
        out += ",\"node\":";
        appendJsonString(out, r.node);
    }
    out += ",\"first_seen\":";
    appendTime(out, r.firstSeenMs);
    out += ",\"last_seen\":";
    appendTime(out, r.lastSeenMs);
    out += ",\"last_poll\":";
    appendTime(out, r.lastPollMs);
    // The age is in seconds and clamped at 0: nowMs 1000500 and lastPollMs 1000000 give 0.5, and a
    // lastPollMs later than nowMs gives 0 rather than a negative age.
    out += ",\"last_poll_age\":";
    if (r.lastPollMs > 0)
        appendNumber(out, double(std::max<qint64>(0, nowMs - r.lastPollMs)) / 1000.0);
    else
        out += "null";
    out += ",\"firmware\":";
    appendJsonString(out, r.firmware);
    out += ",\"polls\":";
    appendInteger(out, r.polls);
    out += ",\"failures\":";
    appendInteger(out, r.failures);
    out += ",\"temperatures\":{";
    bool first = true;
    // Every field of temperatureFields() gets a key, whether or not the record has a value for it;
    // the metrics skip the fields the record lacks.
    for (StatusField f : temperatureFields()) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += statusFieldInfo(f).name;
        out += "\":";
        appendNumber(out, c.record.value(f));
    }
    out += "},\"voltages\":{\"a\":";
    appendNumber(out, c.record.value(StatusField::VoltageA));
    out += ",\"b\":";
    appendNumber(out, c.record.value(StatusField::VoltageB));
    out += ",\"c\":";
    appendNumber(out, c.record.value(StatusField::VoltageC));
    out += "},\"battery_voltage\":";
    appendNumber(out, batteryVoltage(c.record));
    out += ",\"alarms\":[";
    // The comma comes before every alarm but the first, so an empty list is written as [].
    for (qsizetype i = 0; i < c.alarms.size(); ++i) {
        const ActiveAlarm& a = c.alarms[i];
        out += i == 0 ? "{\"indicator\":" : ",{\"indicator\":";
        appendJsonString(out, a.indicator);
        out += ",\"group\":";
        appendJsonString(out, a.group);
        out += ",\"name\":";
        appendJsonString(out, a.name);
        out += ",\"text\":";
        appendJsonString(out, a.text);
        out += ",\"colour\":";
        appendColour(out, a.colour);
        out += '}';
    }
    out += "]}";
}

void appendEvent(QByteArray& out, const StoredEvent& e) {
    out += '{';
    if (e.id > 0) {
        out += "\"id\":";
        appendInteger(out, e.id);
        out += ',';
    }
    out += "\"controller\":\"";
    appendInteger(out, e.controller);
    out += "\",\"time\":";
    appendTime(out, e.timeMs);
    out += ",\"kind\":";
    appendJsonString(out, eventKindName(e.kind));
    out += ",\"text\":";
    appendJsonString(out, e.text);
    // The indicator, name and level keys exist only for Indicator events, and "previous_level"
    // only when it is not empty.
    if (e.kind == EventKind::Indicator) {
        out += ",\"indicator\":";
        appendJsonString(out, e.indicator);
        out += ",\"name\":";
        appendJsonString(out, e.name);
        out += ",\"level\":";
        appendJsonString(out, e.level);
        if (!e.previousLevel.isEmpty()) {
            out += ",\"previous_level\":";
            appendJsonString(out, e.previousLevel);
        }
    }
    out += '}';
}

} // namespace zvk::fleet
