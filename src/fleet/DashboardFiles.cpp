/*
 * Builds, once at construction, an in-memory table of the dashboard's page and assets from the Qt
 * resource, and answers requests from it. The constructor hashes each asset into a version and
 * ETag and rewrites the page's references to carry that version. The page is hashed last, after
 * the rewrite, so its own ETag changes whenever any asset changes. serve() looks the request's
 * path up in that table and gives long caching only to an asset URL whose version is current.
 */
#include "fleet/DashboardFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDashboard, "zvk35.fleet.dashboard")

namespace zvk::fleet {

// Scripts, styles, images and requests from this origin only; no inline script or style, no frames,
// no forms posted anywhere.
const QByteArray DashboardFiles::ContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

namespace {

struct Asset {
    const char* name;
    const char* contentType;
};

constexpr Asset Assets[] = {
    {"app.js", "text/javascript; charset=utf-8"},
    {"app.css", "text/css; charset=utf-8"},
    {"icon.svg", "image/svg+xml"},
};

// A missing resource yields an empty body, and serve() answers 404 for an empty body, so a build
// without one file still serves the others.
QByteArray readResource(const QString& name) {
    QFile file(QStringLiteral(":/dashboard/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDashboard).noquote() << "the dashboard's file" << name << "is missing from the build";
        return {};
    }
    return file.readAll();
}

QByteArray hashOf(const QByteArray& body) {
    // Sixteen hex characters of the SHA-256 digest serve as the version, and inside quotes as the
    // ETag.
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(16);
}

// Whether an If-None-Match value ("*", or a list of entity tags, weak or strong) names etag.
bool matches(const QByteArray& ifNoneMatch, const QByteArray& etag) {
    for (QByteArray tag : ifNoneMatch.split(',')) {
        tag = tag.trimmed();
        if (tag == "*")
            return true;
        // A weak tag W/"abc" is compared as "abc", so the weak and strong forms of the same tag
        // both give 304.
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == etag)
            return true;
    }
    return false;
}

} // namespace

DashboardFiles::DashboardFiles() {
    QByteArray page = readResource(QStringLiteral("index.html"));
    for (const Asset& a : Assets) {
        File f;
        f.body = readResource(QString::fromLatin1(a.name));
        f.contentType = a.contentType;
        f.version = hashOf(f.body);
        f.etag = '"' + f.version + '"';
        const QByteArray path = QByteArray("/static/") + a.name;
        // The page names each asset with its version, so a browser that keeps an asset for good
        // still gets the new one after an upgrade.
        page.replace('"' + path + '"', '"' + path + "?v=" + f.version + '"');
        m_files.insert(path, f);
    }
    File index;
    index.body = page;
    index.contentType = "text/html; charset=utf-8";
    index.version = hashOf(page);
    index.etag = '"' + index.version + '"';
    m_files.insert("/", index);
}

bool DashboardFiles::isDashboardPath(const QByteArray& path) {
    return path == "/" || path.startsWith("/static/");
}

HttpResponse DashboardFiles::serve(const HttpRequest& request) const {
    const auto it = m_files.constFind(request.path);
    if (it == m_files.cend() || it->body.isEmpty())
        return HttpResponse::error(404, QStringLiteral("no such resource: %1").arg(QString::fromUtf8(request.path.left(200))));
    const File& f = *it;
    HttpResponse r;
    // Long caching needs a v parameter equal to the current version. A stale or missing ?v= gets
    // no-cache, so an old URL cannot pin the new content for good. The page "/" is always
    // no-cache.
    const bool current = request.path != "/" && request.parameter("v") == f.version;
    r.headers = {
        {"Cache-Control", current ? QByteArray("public, max-age=31536000, immutable") : QByteArray("no-cache")},
        {"ETag", f.etag},
        {"Content-Security-Policy", ContentSecurityPolicy},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    // The 304 answer keeps the caching and security headers but drops the content type and body.
    if (const auto ifNoneMatch = request.header("if-none-match"); ifNoneMatch && matches(*ifNoneMatch, f.etag)) {
        r.status = 304;
        r.contentType.clear();
        return r;
    }
    r.contentType = f.contentType;
    r.body = f.body;
    return r;
}

} // namespace zvk::fleet
