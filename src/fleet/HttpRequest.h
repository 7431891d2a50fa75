#pragma once
// HTTP/1.1 requests as the fleet's API reads them from a socket: a pure, bounds-checked decoder of
// the bytes a client sent (request line, header fields, the query string) and the writer of a
// response's head. Nothing here touches a socket, so every rule is testable and fuzzable as data.
//
// The API answers GET and HEAD only, so a request has no body: one that announces a body is refused
// (and its connection closed, since its bytes would be read as the next request).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <optional>

namespace zvk::fleet {

struct HttpLimits {
    qsizetype maxRequestLine = 8 * 1024;  // beyond it: 414
    qsizetype maxHeaderBytes = 32 * 1024; // the header fields after the request line; beyond: 431
    int maxHeaderFields = 100;            // beyond: 431
    int maxQueryParameters = 64;          // beyond: 400
};

struct HttpRequest {
    QByteArray method;  // as sent ("GET"); methods are case-sensitive
    QByteArray target;  // the request target as sent ("/api/controllers?x=1")
    QByteArray path;    // its path, percent-decoded ("/api/controllers")
    QList<QPair<QByteArray, QByteArray>> query; // decoded names and values, in order
    int minorVersion = 1; // HTTP/1.<minor>
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased, values without surrounding blanks
    bool keepAlive = true;

    // The first value of a header field (name in lower case), or nothing.
    std::optional<QByteArray> header(const QByteArray& lowerName) const;
    // The first value of a query parameter, or nothing.
    std::optional<QByteArray> parameter(const QByteArray& name) const;
};

// Why a request was refused: the status to answer with and a short text for the JSON body. After
// any of them the connection is closed, since where the next request starts is not known.
struct HttpError {
    int status = 400;
    QByteArray text;
};

enum class HttpParse {
    Incomplete, // the header has not ended yet: read more (within the limits)
    Complete,   // *request is filled, *consumed bytes belong to it
    Failed,     // *error is set
};

// Decodes the request at the start of data. Incomplete while the header's end has not come and the
// limits are not exceeded; a request line or header longer than the limits fails at once, without
// waiting for its end.
HttpParse parseHttpRequest(const char* data, qsizetype size, const HttpLimits& limits, HttpRequest* request,
                           qsizetype* consumed, HttpError* error);
inline HttpParse parseHttpRequest(const QByteArray& data, const HttpLimits& limits, HttpRequest* request,
                                  qsizetype* consumed, HttpError* error) {
    return parseHttpRequest(data.constData(), data.size(), limits, request, consumed, error);
}

// Percent-decoding of a path (plus stays plus) or of a query part (plus is a blank). Nothing when a
// '%' is not followed by two hexadecimal digits.
std::optional<QByteArray> percentDecode(const QByteArray& text, bool plusIsSpace);

// "Not Found" and the others this server sends.
QByteArray httpReason(int status);

} // namespace zvk::fleet
