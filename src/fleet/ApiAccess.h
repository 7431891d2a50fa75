#pragma once
// Who may use the fleet's HTTP API: peers on a trusted list (the loopback by default) without a
// token, everyone else with a bearer token from the config file, each token read-only or operator.

#include "link/AllowList.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

namespace zvk::fleet {

// What a caller may do: read (every GET of the API) or operate (what changes a controller).
enum class ApiRole { None, Read, Operator };

struct ApiToken {
    QString name;       // for the log: which token was used
    QByteArray secret;  // as the client sends it after "Bearer "
    ApiRole role = ApiRole::Read;
};

// Who may ask. Peers on the trusted list (loopback by default) are operators without a token;
// everyone else needs one of the tokens.
struct HttpAccess {
    AllowList trusted = defaultTrusted();
    QList<ApiToken> tokens;

    static AllowList defaultTrusted();
    // The role of a request from peer with this Authorization header value (may be empty). Tokens
    // are compared in constant time, every one of them, whatever matched.
    ApiRole roleOf(const QHostAddress& peer, const QByteArray& authorization, QString* who = nullptr) const;
};

// A token line of the config file: "NAME:SECRET:read" or "NAME:SECRET:operator".
std::optional<ApiToken> parseApiToken(const QString& text, QString* error);

} // namespace zvk::fleet
