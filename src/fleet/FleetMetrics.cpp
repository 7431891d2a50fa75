/*
 * Renders the Prometheus text exposition for /metrics from a FleetView snapshot, the node's
 * FleetStats and, when given, the HTTP server's counters. The helpers write a family's HELP and
 * TYPE header (family), one unlabelled series (counter, gauge), a labelled sample opened by open
 * and finished by close, and a whole histogram. renderMetrics writes each family's header once,
 * then all its samples across the controllers, so the samples of a family stay together under
 * their header. The MQTT families appear only when stats.mqttEnabled is set, and the HTTP families
 * only when http is not null.
 */
#include "fleet/FleetMetrics.h"

#include "fleet/HttpServer.h"
#include "fleet/TextOut.h"

namespace zvk::fleet {

using text::appendInteger;
using text::appendLabelValue;
using text::appendNumber;

namespace {

void family(QByteArray& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void sample(QByteArray& out, const char* name, double value) {
    out += name;
    out += ' ';
    appendNumber(out, value, false);
    out += '\n';
}

// The value is written through appendInteger, not appendNumber as gauges are.
void counter(QByteArray& out, const char* name, const char* help, qint64 value) {
    family(out, name, "counter", help);
    out += name;
    out += ' ';
    appendInteger(out, value);
    out += '\n';
}

void gauge(QByteArray& out, const char* name, const char* help, double value) {
    family(out, name, "gauge", help);
    sample(out, name, value);
}

// name{controller="ID"
void open(QByteArray& out, const char* name, const ControllerView& c) {
    // The label set is left open so the caller can add labels such as ,sensor="t1_avg" before
    // close writes "} " and the value: for controller 42, zvk35_controller_up{controller="42"} 1.
    out += name;
    out += "{controller=\"";
    appendInteger(out, c.row.id);
    out += '"';
}

void close(QByteArray& out, double value) {
    out += "} ";
    appendNumber(out, value, false);
    out += '\n';
}

// The buckets are written cumulatively, one per bound of metricsBuckets(), then le="+Inf", _sum
// and _count, the last two and +Inf taken from one summary.
void histogram(QByteArray& out, const char* name, const char* help, const LatencyHistogram& h) {
    family(out, name, "histogram", help);
    const auto& bounds = metricsBuckets();
    // The counts and the sum are read apart; a sample added between the two reads makes them
    // differ by one for a scrape, which the format tolerates.
    const std::vector<qint64> counts = h.cumulative(bounds);
    const LatencyHistogram::Summary summary = h.summary();
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        out += name;
        out += "_bucket{le=\"";
        appendNumber(out, bounds[i], false);
        out += "\"} ";
        // The min keeps every finite bucket at or below the +Inf bucket and _count: counts[i] of
        // 101 against a summary.count of 100 is written as 100, so the buckets never rise above
        // the total.
        appendInteger(out, std::min(counts[i], summary.count));
        out += '\n';
    }
    out += name;
    out += "_bucket{le=\"+Inf\"} ";
    appendInteger(out, summary.count);
    out += '\n';
    out += name;
    out += "_sum ";
    appendNumber(out, summary.sum, false);
    out += '\n';
    out += name;
    out += "_count ";
    appendInteger(out, summary.count);
    out += '\n';
}

} // namespace

// The bounds run from 5 ms to 60 s; the function-local static is built once, on the first call,
// and its initialisation is thread-safe in C++11 and later. A 0.3 s reply falls in le="0.5" and
// every bucket above it.
const std::vector<double>& metricsBuckets() {
    static const std::vector<double> bounds{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 20, 30, 60};
    return bounds;
}

QByteArray renderMetrics(const FleetView& view, FleetStats& stats, const HttpServerStats* http, qint64 nowMs) {
    const auto& controllers = view.controllers();
    QByteArray out;
    // The reservation is an estimate, 4096 bytes plus 1600 per controller (10 controllers: 20096),
    // to spare reallocations; the output still grows past it when it must.
    out.reserve(qsizetype(4096 + controllers.size() * 1600));

    family(out, "zvk35_controller_up", "gauge", "1 while the controller is connected to a service node.");
    for (const ControllerView& c : controllers) {
        open(out, "zvk35_controller_up", c);
        close(out, c.row.connected ? 1 : 0);
    }
    family(out, "zvk35_controller_last_poll_age_seconds", "gauge",
           "Seconds since the controller's last stored status block.");
    for (const ControllerView& c : controllers) {
        // A controller that has never been polled gets no age sample, rather than an age counted
        // from the epoch.
        if (c.row.lastPollMs <= 0)
            continue;
        open(out, "zvk35_controller_last_poll_age_seconds", c);
        close(out, double(std::max<qint64>(0, nowMs - c.row.lastPollMs)) / 1000.0);
    }
    family(out, "zvk35_controller_temperature_celsius", "gauge",
           "Cabinet temperatures of the last status block, by sensor (t1_avg: cabinet 1's average).");
    for (const ControllerView& c : controllers) {
        for (StatusField f : temperatureFields()) {
            // Only the sensors the last block carries get a sample, so a missing reading is an
            // absent series, not a 0.
            if (!c.record.has(f))
                continue;
            open(out, "zvk35_controller_temperature_celsius", c);
            out += ",sensor=\"";
            out += statusFieldInfo(f).name;
            out += '"';
            close(out, c.record.value(f));
        }
    }
    family(out, "zvk35_controller_ac_voltage_volts", "gauge", "AC phase voltages of the last status block.");
    // The labels follow phaseVoltageFields() by position: p 0 is phase "a", p 2 is phase "c".
    static const char* const phases[] = {"a", "b", "c"};
    for (const ControllerView& c : controllers) {
        for (std::size_t p = 0; p < 3; ++p) {
            const StatusField f = phaseVoltageFields()[p];
            if (!c.record.has(f))
                continue;
            open(out, "zvk35_controller_ac_voltage_volts", c);
            out += ",phase=\"";
            out += phases[p];
            out += '"';
            close(out, c.record.value(f));
        }
    }
    family(out, "zvk35_controller_battery_voltage_volts", "gauge",
           "The rectifier plant's battery (DC) voltage of the last status block.");
    for (const ControllerView& c : controllers) {
        const double v = batteryVoltage(c.record);
        // batteryVoltage gives NaN when it has no value, and such a controller gets no battery
        // sample.
        if (std::isnan(v))
            continue;
        open(out, "zvk35_controller_battery_voltage_volts", c);
        close(out, v);
    }
    family(out, "zvk35_controller_active_alarms", "gauge",
           "Indicators of the last status block that the status tabs show in alarm.");
    for (const ControllerView& c : controllers) {
        // A controller with no block (blockTimeMs 0 or below) has no active_alarms sample, so the
        // series is absent rather than a 0 that would claim a clear block.
        if (c.blockTimeMs <= 0)
            continue;
        open(out, "zvk35_controller_active_alarms", c);
        close(out, double(c.alarms.size()));
    }
    family(out, "zvk35_controller_alarm", "gauge",
           "1 while the indicator stands in alarm; present for the indicators in alarm since the service started.");
    for (const ControllerView& c : controllers) {
        // One series per indicator in alarmsSeen, each looked up linearly in the current alarms: 1
        // while it is among them, 0 once it has cleared. Both label values are UTF-8 and go
        // through appendLabelValue.
        for (const auto& [indicator, label] : c.alarmsSeen) {
            const bool active = std::any_of(c.alarms.cbegin(), c.alarms.cend(),
                                            [&key = indicator](const ActiveAlarm& a) { return a.indicator == key; });
            open(out, "zvk35_controller_alarm", c);
            out += ",indicator=\"";
            appendLabelValue(out, indicator.toUtf8());
            out += "\",name=\"";
            appendLabelValue(out, label.toUtf8());
            out += '"';
            close(out, active ? 1 : 0);
        }
    }
    // All controllers of the view are counted, connected or not.
    gauge(out, "zvk35_controllers", "Controllers known to the store.", double(controllers.size()));

    // The service node.
    gauge(out, "zvk35_sessions", "Connections held by this node.", double(stats.sessions.load()));
    gauge(out, "zvk35_sessions_identified", "Of them, connections identified as a controller.",
          double(stats.identified.load()));
    counter(out, "zvk35_connections_accepted_total", "Connections accepted.", stats.accepted.load());
    // The labelled samples of a family are written by hand under its one header; each reason is
    // written on every scrape, 0 included.
    family(out, "zvk35_connections_refused_total", "counter", "Connections refused, by reason.");
    out += "zvk35_connections_refused_total{reason=\"allow_list\"} ";
    appendInteger(out, stats.refused.load());
    out += "\nzvk35_connections_refused_total{reason=\"capacity\"} ";
    appendInteger(out, stats.overCapacity.load());
    out += "\nzvk35_connections_refused_total{reason=\"accept_error\"} ";
    appendInteger(out, stats.acceptErrors.load());
    out += '\n';
    counter(out, "zvk35_connections_closed_for_limit_total",
            "Connections closed for a limit: a flood, a line too long, too many failed polls.", stats.limitCloses.load());
    counter(out, "zvk35_connections_replaced_total", "Connections replaced by a newer one of the same controller.",
            stats.replaced.load());
    counter(out, "zvk35_polls_total", "Status requests answered or given up.", stats.polls.load());
    counter(out, "zvk35_blocks_total", "Status blocks received and decoded.", stats.blocks.load());
    family(out, "zvk35_poll_failures_total", "counter", "Polls without a status block, by reason.");
    out += "zvk35_poll_failures_total{reason=\"timeout\"} ";
    appendInteger(out, stats.timeouts.load());
    out += "\nzvk35_poll_failures_total{reason=\"bad_reply\"} ";
    appendInteger(out, stats.badReplies.load());
    out += '\n';
    counter(out, "zvk35_stray_lines_total", "Lines that answered no request.", stats.strayLines.load());
    // Both histograms are read from the shared stats while sessions may still add samples; the
    // clamp in histogram keeps each scrape consistent.
    histogram(out, "zvk35_poll_duration_seconds", "From a status request sent to its reply received.",
              stats.replyTime);
    histogram(out, "zvk35_poll_to_commit_seconds", "From a status request sent to its block committed to the store.",
              stats.pollToCommit);

    family(out, "zvk35_store_rows_written_total", "counter", "Rows committed to the store by this node, by table.");
    out += "zvk35_store_rows_written_total{table=\"blocks\"} ";
    appendInteger(out, stats.storedBlocks.load());
    out += "\nzvk35_store_rows_written_total{table=\"events\"} ";
    appendInteger(out, stats.storedEvents.load());
    out += '\n';
    counter(out, "zvk35_store_rows_pruned_total", "Rows removed by retention.", stats.prunedRows.load());
    counter(out, "zvk35_store_errors_total", "Store transactions that failed.", stats.storeErrors.load());
    counter(out, "zvk35_store_dropped_blocks_total", "Blocks given up while the store stayed unavailable.",
            stats.droppedBlocks.load());
    gauge(out, "zvk35_store_pending_blocks", "Blocks waiting for their transaction.",
          double(stats.pendingBlocks.load()));

    // mqttEnabled is read as a plain field, not loaded atomically like the counters, and decides
    // whether the MQTT families exist at all.
    if (stats.mqttEnabled) {
        gauge(out, "zvk35_mqtt_connected", "1 while the MQTT broker has accepted this node's connection.",
              double(stats.mqttConnected.load()));
        counter(out, "zvk35_mqtt_connections_total", "Connections the MQTT broker accepted.",
                stats.mqttConnections.load());
        counter(out, "zvk35_mqtt_messages_queued_total", "Messages taken for the MQTT broker.", stats.mqttQueued.load());
        counter(out, "zvk35_mqtt_messages_sent_total", "Messages the MQTT broker acknowledged.", stats.mqttSent.load());
        counter(out, "zvk35_mqtt_messages_dropped_total",
                "Messages given up, the oldest first, while more than the queue holds waited for the broker.",
                stats.mqttDropped.load());
        gauge(out, "zvk35_mqtt_queue_messages", "Messages waiting for the MQTT broker or its acknowledgement.",
              double(stats.mqttWaiting.load()));
    }

    // Without an HTTP server's stats, the HTTP families are left out.
    if (http) {
        counter(out, "zvk35_http_requests_total", "API requests read.", http->requests.load());
        family(out, "zvk35_http_refused_total", "counter", "API requests and connections refused, by reason.");
        out += "zvk35_http_refused_total{reason=\"malformed\"} ";
        appendInteger(out, http->refused.load());
        out += "\nzvk35_http_refused_total{reason=\"unauthorized\"} ";
        appendInteger(out, http->unauthorized.load());
        out += "\nzvk35_http_refused_total{reason=\"capacity\"} ";
        appendInteger(out, http->overCapacity.load());
        out += '\n';
    }
    return out;
}

} // namespace zvk::fleet
