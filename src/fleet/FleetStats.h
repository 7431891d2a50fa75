#pragma once
// The service's own figures, counted where they happen (any thread) and read by the stats line and
// the metrics. Counters only grow; gauges are set.

#include <QMutex>
#include <array>
#include <atomic>
#include <vector>

namespace zvk::fleet {

// Durations from 0 to 60 s in 1 ms steps, for percentiles without keeping every sample, and the
// buckets a metrics histogram reports.
class LatencyHistogram {
public:
    static constexpr int Slots = 60000;
    void add(double seconds);
    struct Summary {
        qint64 count = 0;
        double sum = 0;
        double p50 = 0, p99 = 0, max = 0;
    };
    Summary summary() const;
    // Cumulative counts at the bounds (seconds), for a histogram in the metrics.
    std::vector<qint64> cumulative(const std::vector<double>& bounds) const;
    void reset();

private:
    mutable QMutex m_mutex;
    std::vector<qint64> m_slots = std::vector<qint64>(Slots + 1, 0);
    qint64 m_count = 0;
    double m_sum = 0;
    double m_max = 0;
};

struct FleetStats {
    std::atomic<qint64> sessions{0};        // connections held now
    std::atomic<qint64> identified{0};      // of them, identified controllers
    std::atomic<qint64> accepted{0};        // connections accepted
    std::atomic<qint64> refused{0};         // refused by the allow-list
    std::atomic<qint64> overCapacity{0};    // closed at once: too many connections
    std::atomic<qint64> acceptErrors{0};
    std::atomic<qint64> polls{0};           // requests sent
    std::atomic<qint64> blocks{0};          // blocks received and decoded
    std::atomic<qint64> failures{0};        // polls without a block
    std::atomic<qint64> timeouts{0};        // of them, no reply in time
    std::atomic<qint64> badReplies{0};      // of them, another line, a bad CRC or a block that does not decode
    std::atomic<qint64> strayLines{0};      // lines that answered no request
    std::atomic<qint64> limitCloses{0};     // connections closed for a limit (flood, line, failures)
    std::atomic<qint64> replaced{0};        // connections replaced by a newer one of the same controller
    std::atomic<qint64> storedBlocks{0};
    std::atomic<qint64> storedEvents{0};
    std::atomic<qint64> storeErrors{0};     // failed transactions
    std::atomic<qint64> droppedBlocks{0};   // blocks given up after the store stayed unavailable
    std::atomic<qint64> pendingBlocks{0};   // waiting for their transaction
    std::atomic<qint64> prunedRows{0};
    // MQTT, when the service publishes to a broker.
    std::atomic<bool> mqttEnabled{false};
    std::atomic<qint64> mqttQueued{0};      // messages taken for the broker
    std::atomic<qint64> mqttSent{0};        // of them, acknowledged by the broker
    std::atomic<qint64> mqttDropped{0};     // given up, the oldest first, beyond the queue's bound
    std::atomic<qint64> mqttWaiting{0};     // queued or unacknowledged now
    std::atomic<qint64> mqttConnected{0};   // 1 while the broker has accepted the connection
    std::atomic<qint64> mqttConnections{0}; // connections the broker accepted
    LatencyHistogram pollToCommit;          // request sent to its block committed
    LatencyHistogram replyTime;             // request sent to reply received
    // The same since the last stats line, which empties them: the figures of an interval.
    LatencyHistogram pollToCommitWindow;
    LatencyHistogram replyTimeWindow;
};

} // namespace zvk::fleet
