#pragma once
// The web dashboard's files (the page, its script, style sheet and icon), compiled into the library
// as a Qt resource so that an installed service needs nothing beside its executable.
//
// The files hold no data: they are served to every peer, and the page asks the API for the data
// with whatever token it is given. Each answer forbids the page anything from elsewhere
// (Content-Security-Policy), so the dashboard works on a site network without internet and a
// value in the data can never pull in a script. The page is revalidated on every visit (ETag);
// its assets are named with their content's hash and kept by the browser for good.

#include "fleet/HttpServer.h"

#include <QByteArray>
#include <QHash>

namespace zvk::fleet {

class DashboardFiles {
public:
    DashboardFiles();

    // The page at "/" and its assets under "/static/".
    static bool isDashboardPath(const QByteArray& path);
    // A GET or HEAD of such a path: 200 with the file, 304 when If-None-Match names its version, 404
    // for a name that is not one of them.
    HttpResponse serve(const HttpRequest& request) const;

    static const QByteArray ContentSecurityPolicy;

private:
    struct File {
        QByteArray body;
        QByteArray contentType;
        QByteArray etag;    // "\"<hash>\""
        QByteArray version; // the hash alone, the page's ?v= for the asset
    };
    QHash<QByteArray, File> m_files; // by path ("/", "/static/app.js")
};

} // namespace zvk::fleet
