#pragma once
// /metrics: the fleet and the service in the Prometheus text format (version 0.0.4). Names carry the
// zvk35_ prefix and base units, counters end in _total; per controller a label controller="ID".
// Alarm series exist for the indicators a controller has had in alarm since the service started
// (1 while it stands, 0 after), not for every indicator of every controller: that would be a
// hundred series per controller, nearly all of them 0 for ever.

#include "fleet/FleetStats.h"
#include "fleet/FleetView.h"

#include <QByteArray>

namespace zvk::fleet {

struct HttpServerStats;

// The latency histograms' bucket bounds, in seconds.
const std::vector<double>& metricsBuckets();

QByteArray renderMetrics(const FleetView& view, FleetStats& stats, const HttpServerStats* http, qint64 nowMs);

inline constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace zvk::fleet
