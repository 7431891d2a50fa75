#pragma once
// The addresses and networks from which controllers may connect to the listening socket, as the
// engineer types them on the tab "Сервер": "10.0.0.0/8, 192.168.5.17". An empty list accepts every
// peer, as the tool did before it had one.

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace zvk {

class AllowList {
public:
    // The empty list: every peer is accepted.
    AllowList() = default;

    // Entries separated by commas, semicolons or white space; each an IPv4 or IPv6 address (that one
    // host) or a network "address/prefix" or "address/netmask". Empty when an entry is wrong, with
    // that entry in *badEntry.
    static std::optional<AllowList> parse(const QString& text, QString* badEntry = nullptr);
    // A list that accepts nobody: what the listener holds while the stored list cannot be read.
    static AllowList nobody();

    // A peer seen through the dual-stack socket as ::ffff:a.b.c.d is compared as a.b.c.d.
    bool accepts(const QHostAddress& peer) const;
    // The address as an engineer knows it: a.b.c.d for ::ffff:a.b.c.d, any other as it is.
    static QHostAddress unmapped(const QHostAddress& address);
    bool isEmpty() const { return m_networks.isEmpty() && !m_nobody; }
    // The entries in their normal form, ", " between them; parse() gives the same list back. Empty
    // for nobody(), which no text names.
    QString text() const;

private:
    QList<QPair<QHostAddress, int>> m_networks;
    bool m_nobody = false;
};

} // namespace zvk
