#include "fleet/ApiAccess.h"

#include <QCryptographicHash>
#include <QStringList>

namespace zvk::fleet {

namespace {

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool sameDigest(const QByteArray& a, const QByteArray& b) {
    // Both are digests of the same length; every byte is looked at whatever differs.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

} // namespace

AllowList HttpAccess::defaultTrusted() {
    return *AllowList::parse(QStringLiteral("127.0.0.0/8, ::1"));
}

ApiRole HttpAccess::roleOf(const QHostAddress& peer, const QByteArray& authorization, QString* who) const {
    const QString address = AllowList::unmapped(peer).toString();
    if (trusted.accepts(peer)) {
        if (who)
            *who = address;
        return ApiRole::Operator;
    }
    // "Bearer" is case-insensitive; the token is what follows the blanks after it.
    const QByteArray value = authorization.trimmed();
    if (value.size() < 7 || value.left(6).toLower() != "bearer" || (value[6] != ' ' && value[6] != '\t'))
        return ApiRole::None;
    const QByteArray presented = sha256(value.mid(7).trimmed());
    ApiRole role = ApiRole::None;
    for (const ApiToken& token : tokens) {
        // The digests keep the comparison's time the same whatever the lengths.
        if (sameDigest(presented, sha256(token.secret)) && role == ApiRole::None) {
            role = token.role;
            if (who)
                *who = token.name + QLatin1Char('@') + address;
        }
    }
    return role;
}

std::optional<ApiToken> parseApiToken(const QString& text, QString* error) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (parts.size() != 3)
        return fail(QStringLiteral("expects NAME:SECRET:read or NAME:SECRET:operator"));
    ApiToken token;
    token.name = parts[0].trimmed();
    token.secret = parts[1].trimmed().toUtf8();
    const QString role = parts[2].trimmed();
    if (token.name.isEmpty())
        return fail(QStringLiteral("expects a name before the secret"));
    // A secret short enough to guess is no secret; and it travels in a header, so it is printable.
    if (token.secret.size() < 16)
        return fail(QStringLiteral("expects a secret of at least 16 characters"));
    for (char c : token.secret) {
        if (c <= 0x20 || c >= 0x7F)
            return fail(QStringLiteral("expects a secret of printable ASCII characters without blanks"));
    }
    if (role == QLatin1String("read"))
        token.role = ApiRole::Read;
    else if (role == QLatin1String("operator"))
        token.role = ApiRole::Operator;
    else
        return fail(QStringLiteral("expects the role read or operator"));
    return token;
}

} // namespace zvk::fleet
