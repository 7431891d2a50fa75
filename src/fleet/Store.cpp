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

std::optional<EventKind> eventKindByName(const QString& name) {
    for (EventKind k : {EventKind::Connected, EventKind::Disconnected, EventKind::PollFailed, EventKind::Indicator,
                        EventKind::Remote}) {
        if (eventKindName(k) == name)
            return k;
    }
    return std::nullopt;
}

} // namespace zvk::fleet
