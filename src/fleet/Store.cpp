/*
 * Maps each event kind to the name it is stored under and back again. It also gives two fallbacks
 * that an engine may replace: the latest blocks, read one controller at a time, and the newest
 * event id, found by paging through every event.
 */
#include "fleet/Store.h"

namespace zvk::fleet {

QString eventKindName(EventKind kind) {
    switch (kind) {
    case EventKind::Connected:
        return QStringLiteral("connect");
    case EventKind::Disconnected:
        return QStringLiteral("disconnect");
    case EventKind::PollFailed:
        return QStringLiteral("poll_failure");
    case EventKind::Indicator:
        return QStringLiteral("indicator");
    case EventKind::Remote:
        return QStringLiteral("remote_session");
    }
    return {};
}

// Matches names through eventKindName over the five kinds, so the two directions cannot disagree;
// a name outside the five gives nothing.
std::optional<EventKind> eventKindByName(const QString& name) {
    for (EventKind k : {EventKind::Connected, EventKind::Disconnected, EventKind::PollFailed, EventKind::Indicator,
                        EventKind::Remote}) {
        if (eventKindName(k) == name)
            return k;
    }
    return std::nullopt;
}

bool Store::latestBlocks(const std::function<bool(const ControllerRow&, const StoredBlock*)>& each) {
    for (const ControllerRow& row : controllers()) {
        const std::optional<StoredBlock> block = lastBlock(row.id);
        // The block lives only for this turn of the loop, so the callback must not keep the
        // pointer past its return.
        if (!each(row, block ? &*block : nullptr))
            break;
    }
    return true;
}

qint64 Store::lastEventId() {
    qint64 last = 0;
    for (;;) {
        // Pages of 10000 ids after the last one seen until a page comes back empty; with no events
        // the first page is empty and the answer is 0.
        const QList<StoredEvent> page = events(last, std::nullopt, 10000);
        if (page.isEmpty())
            return last;
        last = page.back().id;
    }
}

} // namespace zvk::fleet
