#include "link/AllowList.h"

#include <QRegularExpression>
#include <QStringList>

namespace zvk {

namespace {

using Network = QPair<QHostAddress, int>;

int fullLength(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
}

// QHostAddress::toIPv4Address also turns "::" into 0.0.0.0; only ::ffff:a.b.c.d is a v4 peer.
std::optional<QHostAddress> mappedV4(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0)
            return std::nullopt;
    }
    if (bytes[10] != 0xFF || bytes[11] != 0xFF)
        return std::nullopt;
    return QHostAddress(quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 | quint32(bytes[14]) << 8 |
                        quint32(bytes[15]));
}

// Qt's parsers take shortened IPv4 forms, and read them differently: "10" is 0.0.0.10 as an address
// but 10.0.0.0/8 as a subnet. An engineer who types "10" means neither for sure, so IPv4 is
// accepted only as four decimal parts.
bool isDottedQuad(const QString& text) {
    static const QRegularExpression quad(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    return quad.match(text).hasMatch();
}

std::optional<QHostAddress> parseAddress(const QString& text) {
    const bool v6 = text.contains(QLatin1Char(':'));
    if (!v6 && !isDottedQuad(text))
        return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(text))
        return std::nullopt;
    if ((address.protocol() == QAbstractSocket::IPv6Protocol) != v6)
        return std::nullopt;
    return address;
}

std::optional<Network> parseEntry(const QString& entry) {
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    const std::optional<QHostAddress> address = parseAddress(entry.left(slash));
    if (!address)
        return std::nullopt;
    Network network{*address, fullLength(*address)};
    if (slash >= 0) {
        // parseSubnet also takes what we do not ("/8" alone, "+8"); the parts are checked here, and
        // it converts a netmask and clears the host bits.
        static const QRegularExpression length(QStringLiteral("^[0-9]{1,3}$"));
        const QString mask = entry.mid(slash + 1);
        const bool v4 = address->protocol() == QAbstractSocket::IPv4Protocol;
        if (!length.match(mask).hasMatch() && !(v4 && isDottedQuad(mask)))
            return std::nullopt;
        network = QHostAddress::parseSubnet(entry);
        if (network.second < 0)
            return std::nullopt;
    }
    // Written the v6 way, a v4 host or network is kept as v4, the form the peers are compared in.
    if (network.second >= 96) {
        if (const std::optional<QHostAddress> v4 = mappedV4(network.first))
            network = {*v4, network.second - 96};
    }
    return network;
}

QStringList entries(const QString& text) {
    QStringList out;
    QString entry;
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';') || c.isSpace()) {
            if (!entry.isEmpty())
                out << entry;
            entry.clear();
        } else {
            entry += c;
        }
    }
    if (!entry.isEmpty())
        out << entry;
    return out;
}

} // namespace

std::optional<AllowList> AllowList::parse(const QString& text, QString* badEntry) {
    AllowList list;
    for (const QString& entry : entries(text)) {
        const std::optional<Network> network = parseEntry(entry);
        if (!network) {
            if (badEntry)
                *badEntry = entry;
            return std::nullopt;
        }
        list.m_networks << *network;
    }
    return list;
}

QHostAddress AllowList::unmapped(const QHostAddress& address) {
    return mappedV4(address).value_or(address);
}

AllowList AllowList::nobody() {
    AllowList list;
    list.m_nobody = true;
    return list;
}

bool AllowList::accepts(const QHostAddress& peer) const {
    if (m_nobody)
        return false;
    if (m_networks.isEmpty())
        return true;
    // The unwrapped form meets the v4 entries; the peer as it came still meets a v6 network that
    // covers the mapped range ("::/0").
    const QHostAddress v4 = unmapped(peer);
    for (const Network& n : m_networks) {
        if (v4.isInSubnet(n.first, n.second) || peer.isInSubnet(n.first, n.second))
            return true;
    }
    return false;
}

QString AllowList::text() const {
    QStringList out;
    for (const Network& n : m_networks) {
        out << (n.second == fullLength(n.first)
                    ? n.first.toString()
                    : n.first.toString() + QLatin1Char('/') + QString::number(n.second));
    }
    return out.join(QStringLiteral(", "));
}

} // namespace zvk
