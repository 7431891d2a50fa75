// The dashboard's files as HTTP answers: each with its type, the page revalidated and its assets
// kept for good under names that change with them, a policy that forbids anything from elsewhere,
// and the page open to any peer while its data stays behind the token.

#include "FleetFixture.h"
#include "HttpClient.h"

#include <QRegularExpression>

using namespace zvk;
using namespace zvk::fleet;
using namespace zvk::test;

namespace {

QStringList assetLinks(const QByteArray& page) {
    QStringList out;
    static const QRegularExpression link(QStringLiteral("(?:src|href)=\"(/static/[^\"]+)\""));
    for (auto it = link.globalMatch(QString::fromUtf8(page)); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

} // namespace

using Dashboard = FleetFixture;

TEST_F(Dashboard, FilesComeWithTheirTypesCachingAndAPolicyAgainstAnythingFromElsewhere) {
    startService();
    HttpClient c(service->httpPort());
    const auto page = c.get("/");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->header("content-type"), QByteArray("text/html; charset=utf-8"));
    EXPECT_EQ(page->header("cache-control"), QByteArray("no-cache"));
    EXPECT_EQ(page->header("x-content-type-options"), QByteArray("nosniff"));
    const QByteArray policy = page->header("content-security-policy");
    for (const char* rule : {"default-src 'none'", "script-src 'self'", "style-src 'self'", "connect-src 'self'",
                             "frame-ancestors 'none'"})
        EXPECT_TRUE(policy.contains(rule)) << rule << " in " << policy.toStdString();
    EXPECT_TRUE(page->body.contains("<html lang=\"ru\">"));

    // Every link of the page stays on this server; the assets carry their version.
    static const QRegularExpression anyLink(QStringLiteral("(?:src|href)=\"([^\"]*)\""));
    for (auto it = anyLink.globalMatch(QString::fromUtf8(page->body)); it.hasNext();) {
        const QString target = it.next().captured(1);
        EXPECT_TRUE(target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1Char('#'))) << target.toStdString();
        EXPECT_FALSE(target.startsWith(QLatin1String("//"))) << target.toStdString();
    }
    const QStringList assets = assetLinks(page->body);
    ASSERT_EQ(assets.size(), 3) << assets.join(QLatin1Char(' ')).toStdString();
    const QList<QPair<QString, QByteArray>> types{{QStringLiteral("/static/app.js"), "text/javascript; charset=utf-8"},
                                                  {QStringLiteral("/static/app.css"), "text/css; charset=utf-8"},
                                                  {QStringLiteral("/static/icon.svg"), "image/svg+xml"}};
    for (const auto& [path, type] : types) {
        const auto linked = std::find_if(assets.begin(), assets.end(),
                                         [&](const QString& a) { return a.startsWith(path + QStringLiteral("?v=")); });
        ASSERT_NE(linked, assets.end()) << path.toStdString();
        const auto versioned = c.get(linked->toUtf8());
        ASSERT_TRUE(versioned);
        EXPECT_EQ(versioned->status, 200) << path.toStdString();
        EXPECT_EQ(versioned->header("content-type"), type);
        EXPECT_EQ(versioned->header("cache-control"), QByteArray("public, max-age=31536000, immutable"));
        EXPECT_FALSE(versioned->body.isEmpty());
        if (!path.endsWith(QLatin1String(".svg"))) {
            EXPECT_FALSE(versioned->body.contains("://")) << path.toStdString() << " names another server";
        }
        // Under another version (a page from before an upgrade) it is not kept.
        const auto stale = c.get(path.toUtf8() + "?v=0000");
        ASSERT_TRUE(stale);
        EXPECT_EQ(stale->header("cache-control"), QByteArray("no-cache"));
        EXPECT_EQ(stale->body, versioned->body);
    }
    const auto css = c.get(assets.filter(QStringLiteral("app.css")).value(0).toUtf8());
    ASSERT_TRUE(css);
    EXPECT_FALSE(css->body.contains("url(")) << "the style sheet loads nothing";
    EXPECT_FALSE(css->body.contains("@import"));

    // Revalidation: the page's tag, weak or in a list, is answered with 304 and no body.
    const QByteArray etag = page->header("etag");
    ASSERT_FALSE(etag.isEmpty());
    for (const QByteArray& ifNoneMatch : {etag, "W/" + etag, "\"other\", " + etag}) {
        const auto same = c.get("/", "If-None-Match: " + ifNoneMatch + "\r\n");
        ASSERT_TRUE(same);
        EXPECT_EQ(same->status, 304) << ifNoneMatch.toStdString();
        EXPECT_TRUE(same->body.isEmpty());
        EXPECT_TRUE(same->header("content-length").isEmpty());
        EXPECT_EQ(same->header("etag"), etag);
    }
    const auto changed = c.get("/", "If-None-Match: \"other\"\r\n");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, page->body);
    // The connection goes on after the 304s: the next answer is read where it starts.
    const auto head = c.request("/", {}, "HEAD");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("content-length").toLongLong(), page->body.size());

    const struct {
        const char* target;
        QByteArray method;
        int status;
    } refused[] = {
        {"/static/nothing.js", "GET", 404},
        {"/static/%2e%2e/api/controllers", "GET", 404},
        {"/static/", "GET", 404},
        {"/index.html", "GET", 404},
        {"/", "POST", 405},
    };
    for (const auto& k : refused) {
        HttpClient other(service->httpPort());
        const auto r = other.request(k.target, k.method == "POST" ? QByteArray() : QByteArray(), k.method);
        ASSERT_TRUE(r) << k.target;
        EXPECT_EQ(r->status, k.status) << k.target;
        EXPECT_TRUE(r->json().value(QStringLiteral("error")).isString()) << k.target;
    }
}

TEST_F(Dashboard, AnyPeerGetsThePageButItsDataOnlyWithAToken) {
    config.http.access.trusted = *AllowList::parse(QStringLiteral("127.0.0.1"));
    config.http.access.tokens = {ApiToken{QStringLiteral("wall"), "w4ll-screen-0123456789", ApiRole::Read}};
    startService();
    HttpClient stranger(service->httpPort(), "127.0.0.2");
    const auto page = stranger.get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const QString script = assetLinks(page->body).filter(QStringLiteral("app.js")).value(0);
    const auto js = stranger.get(script.toUtf8());
    ASSERT_TRUE(js);
    EXPECT_EQ(js->status, 200);
    for (const char* target : {"/api/controllers", "/api/events", "/metrics", "/nothing"}) {
        const auto r = stranger.get(target);
        ASSERT_TRUE(r) << target;
        EXPECT_EQ(r->status, 401) << target;
    }
    const auto list = stranger.get("/api/controllers", "Authorization: Bearer w4ll-screen-0123456789\r\n");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    // The list says the poll period, by which the page tells a stale controller.
    EXPECT_EQ(list->json().value(QStringLiteral("poll_period")).toInt(), config.pollSeconds);
}
