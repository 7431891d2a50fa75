#pragma once
// Which connection holds which controller, across the session threads: a controller is held by one
// connection at a time, and a newer connection that reports the same identifier takes it over (a
// controller that redials after a dropped GPRS link leaves a half-open connection behind). Also
// keeps, per controller, the state of its indicators at its last block, so that a reconnect does not
// report every alarm again as new.

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <optional>

namespace zvk::fleet {

class Shard;

struct Holder {
    Shard* shard = nullptr;
    quint64 serial = 0; // the connection's number, unique for the service's life
};

class Registry {
public:
    // The connection now holds the controller; the holder it replaces, if any.
    std::optional<Holder> claim(qint32 controller, Holder holder);
    // The connection let the controller go (it closed); false when another holds it by now.
    bool release(qint32 controller, quint64 serial);
    std::optional<Holder> holder(qint32 controller) const;
    int held() const;

    // The indicator states of the controller's last block (empty when none is known).
    QList<quint32> indicatorStates(qint32 controller) const;
    void setIndicatorStates(qint32 controller, QList<quint32> states);

private:
    struct Entry {
        std::optional<Holder> holder;
        QList<quint32> indicators;
    };
    mutable QMutex m_mutex;
    QHash<qint32, Entry> m_entries;
    int m_held = 0;
};

} // namespace zvk::fleet
