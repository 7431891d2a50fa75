/*
 * Decodes one HTTP/1.x request head from raw bytes, with no socket involved. parseHttpRequest
 * skips a few leading empty lines, then finds the request line and each header field line within
 * the size limits; it returns Incomplete until the empty line has arrived. Only after that does it
 * decode the request line (parseRequestLine, then parseTarget for the path and query) and validate
 * each field. Every refusal goes through failWith, which fills the optional HttpError and returns
 * Failed. The last checks cover Host, Content-Length and Transfer-Encoding and set keepAlive;
 * httpReason gives the reason phrases for response heads.
 */
#include "fleet/HttpRequest.h"

namespace zvk::fleet {

namespace {

// Leading empty lines a client may send before a request (left over after a previous body).
constexpr int MaxLeadingEmptyLines = 4;

bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    // OR-ing 0x20 folds ASCII upper case onto lower case, so one range test takes both cases: 'G'
    // (0x47) becomes 'g' (0x67). Only bytes that are already letters land in a..z this way.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// Used for the method and for header names. A zero length fails, so a line such as ": x" or a
// request line starting with a space is refused.
bool isToken(const char* p, qsizetype n) {
    if (n <= 0)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if (!isTokenChar(static_cast<unsigned char>(p[i])))
            return false;
    }
    return true;
}

// A field value's characters: visible ASCII, blanks, and bytes above 0x7F (left as they are).
bool isValueChar(unsigned char c) {
    // Tab, and 0x20 through 0xFF except DEL, are allowed. NUL, LF and the other control bytes are
    // rejected.
    return c == '\t' || (c >= 0x20 && c != 0x7F);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 makes percentDecode treat the escape as bad.
    return -1;
}

// error may be null. The return lets callers write "return failWith(...)" in one step.
HttpParse failWith(HttpError* error, int status, const char* text) {
    if (error) {
        error->status = status;
        error->text = text;
    }
    return HttpParse::Failed;
}

// The end of the line starting at from (the index of its LF), or -1 when none comes before limit.
qsizetype lineEnd(const char* data, qsizetype size, qsizetype from, qsizetype limit) {
    // limit can lie beyond size. Capping the scan means a line with no LF is never searched past
    // its allowed length.
    const qsizetype end = std::min(size, limit);
    for (qsizetype i = from; i < end; ++i) {
        if (data[i] == '\n')
            return i;
    }
    return -1;
}

// The line [from, lf) without the CR before its LF; false when a CR stands anywhere else.
bool lineText(const char* data, qsizetype from, qsizetype lf, qsizetype* length) {
    // Example: "GET / HTTP/1.1\r\n" from 0 has its LF at 15, so n is 15, and dropping the CR gives
    // 14. A line ending in a bare LF is accepted as it is.
    qsizetype n = lf - from;
    if (n > 0 && data[from + n - 1] == '\r')
        --n;
    for (qsizetype i = 0; i < n; ++i) {
        if (data[from + i] == '\r')
            return false;
    }
    *length = n;
    return true;
}

// Only spaces and tabs are trimmed, from both ends.
QByteArray trimmedBlanks(const char* p, qsizetype n) {
    qsizetype start = 0;
    while (start < n && (p[start] == ' ' || p[start] == '\t'))
        ++start;
    while (n > start && (p[n - 1] == ' ' || p[n - 1] == '\t'))
        --n;
    return QByteArray(p + start, n - start);
}

// Case-insensitive, comma-separated match, so "Keep-Alive, Upgrade" holds "keep-alive". token must
// be given in lower case.
bool hasToken(const QByteArray& list, const char* token) {
    for (const QByteArray& part : list.split(',')) {
        if (part.trimmed().toLower() == token)
            return true;
    }
    return false;
}

HttpParse parseTarget(const QByteArray& target, const HttpLimits& limits, HttpRequest* request, HttpError* error) {
    QByteArray rest = target;
    // The asterisk form is kept as the path and has no query.
    if (rest == "*") {
        request->path = rest;
        return HttpParse::Complete;
    }
    // The absolute form ("http://host:port/path") is what a proxy forwards: only its path counts here.
    if (rest.startsWith("http://") || rest.startsWith("https://")) {
        const qsizetype authority = rest.indexOf("//") + 2;
        const qsizetype slash = rest.indexOf('/', authority);
        const qsizetype question = rest.indexOf('?', authority);
        if (slash < 0 || (question >= 0 && question < slash))
            rest = "/" + (question >= 0 ? rest.mid(question) : QByteArray());
        else
            rest = rest.mid(slash);
    }
    if (!rest.startsWith('/'))
        return failWith(error, 400, "the request target is not a path");
    if (rest.contains('#'))
        return failWith(error, 400, "the request target holds a fragment");
    const qsizetype question = rest.indexOf('?');
    // The path keeps '+' as it is, and a decoded NUL (%00) is refused. The query is split from the
    // raw text, so an encoded '&' or '=' inside a part is not taken as a separator.
    const auto path = percentDecode(question >= 0 ? rest.left(question) : rest, false);
    if (!path || path->contains('\0'))
        return failWith(error, 400, "the path has a bad percent escape");
    request->path = *path;
    if (question < 0)
        return HttpParse::Complete;
    // Empty parts, as in "a=1&&b=2" or a trailing '&', are skipped and not counted towards the
    // limit.
    int count = 0;
    for (const QByteArray& part : rest.mid(question + 1).split('&')) {
        if (part.isEmpty())
            continue;
        if (++count > limits.maxQueryParameters)
            return failWith(error, 400, "too many query parameters");
        const qsizetype eq = part.indexOf('=');
        // A part without '=' gets an empty value: "flag" becomes ("flag", ""). Duplicate names are
        // kept in order.
        const auto name = percentDecode(eq >= 0 ? part.left(eq) : part, true);
        const auto value = percentDecode(eq >= 0 ? part.mid(eq + 1) : QByteArray(), true);
        if (!name || !value)
            return failWith(error, 400, "a query parameter has a bad percent escape");
        request->query.append({*name, *value});
    }
    return HttpParse::Complete;
}

HttpParse parseRequestLine(const char* p, qsizetype n, const HttpLimits& limits, HttpRequest* request,
                           HttpError* error) {
    // method SP request-target SP HTTP-version, single spaces.
    qsizetype firstSpace = -1, secondSpace = -1;
    // Only single spaces separate the parts. Two spaces in a row leave an empty target, which
    // fails below, and a tab is not a separator.
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != ' ')
            continue;
        if (firstSpace < 0) {
            firstSpace = i;
        } else if (secondSpace < 0) {
            secondSpace = i;
        } else {
            return failWith(error, 400, "the request line has more than three parts");
        }
    }
    if (firstSpace < 0 || secondSpace < 0)
        return failWith(error, 400, "the request line is not \"METHOD TARGET HTTP/1.1\"");
    if (!isToken(p, firstSpace))
        return failWith(error, 400, "the method is not a token");
    const qsizetype targetLength = secondSpace - firstSpace - 1;
    if (targetLength <= 0)
        return failWith(error, 400, "the request target is empty");
    for (qsizetype i = firstSpace + 1; i < secondSpace; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        // The raw target must be visible ASCII. Space, control bytes and bytes above 0x7E are
        // refused before any decoding.
        if (c <= 0x20 || c >= 0x7F)
            return failWith(error, 400, "the request target holds a character it may not");
    }
    const QByteArray version(p + secondSpace + 1, n - secondSpace - 1);
    // The version must be exactly "HTTP/d.d", eight bytes.
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return failWith(error, 400, "the request line does not end in an HTTP version");
    // A well-formed version with a major other than 1, such as "HTTP/2.0", gets 505 instead of
    // 400.
    if (version[5] != '1')
        return failWith(error, 505, "only HTTP/1.0 and HTTP/1.1 are served");
    request->method = QByteArray(p, firstSpace);
    request->target = QByteArray(p + firstSpace + 1, targetLength);
    // A later 1.x speaks 1.1 at least: it is answered as one.
    request->minorVersion = version[7] == '0' ? 0 : 1;
    return parseTarget(request->target, limits, request, error);
}

} // namespace

// A linear search that returns the first match. Names were lower-cased when stored, so the
// argument must be lower case.
std::optional<QByteArray> HttpRequest::header(const QByteArray& lowerName) const {
    for (const auto& [name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return std::nullopt;
}

std::optional<QByteArray> HttpRequest::parameter(const QByteArray& name) const {
    for (const auto& [n, value] : query) {
        if (n == name)
            return value;
    }
    return std::nullopt;
}

// Example: "a%2Fb" becomes "a/b". Hex digits are taken in either case, and the result is not
// checked as UTF-8.
std::optional<QByteArray> percentDecode(const QByteArray& text, bool plusIsSpace) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two characters must follow the '%'. "%41" at the end (i 0, size 3) passes; "%4"
            // fails.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out.append(char(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return out;
}

HttpParse parseHttpRequest(const char* data, qsizetype size, const HttpLimits& limits, HttpRequest* request,
                           qsizetype* consumed, HttpError* error) {
    *request = HttpRequest();
    qsizetype start = 0;
    // At most four empty lines, each LF or CRLF, are skipped. A fifth becomes an empty request
    // line, which parseRequestLine refuses.
    for (int i = 0; i < MaxLeadingEmptyLines && start < size; ++i) {
        if (data[start] == '\n')
            start += 1;
        else if (data[start] == '\r' && start + 1 < size && data[start + 1] == '\n')
            start += 2;
        else
            break;
    }
    // When the buffer holds only skipped empty lines, *consumed stays unset and those bytes remain
    // with the caller.
    if (start >= size)
        return HttpParse::Incomplete;

    // The request line: its LF must come within the limit (plus the CR before it).
    const qsizetype lineLimit = start + limits.maxRequestLine + 2;
    const qsizetype lf = lineEnd(data, size, start, lineLimit);
    if (lf < 0) {
        // Once the buffer reaches the window without an LF, no later byte can end the line in
        // time, so the request fails without waiting.
        if (size >= lineLimit)
            return failWith(error, 414, "the request line is longer than the limit");
        return HttpParse::Incomplete;
    }
    qsizetype lineLength = 0;
    if (!lineText(data, start, lf, &lineLength))
        return failWith(error, 400, "a CR without its LF in the request line");
    if (lineLength > limits.maxRequestLine)
        return failWith(error, 414, "the request line is longer than the limit");

    // The header fields, up to the empty line, all within their limit.
    const qsizetype headerStart = lf + 1;
    const qsizetype headerLimit = headerStart + limits.maxHeaderBytes;
    // Field lines are only located while the header is incomplete. They are decoded once the empty
    // line has come, so a request that is still arriving is never refused for its content.
    QList<QPair<qsizetype, qsizetype>> fields; // [from, length) of each field line
    qsizetype at = headerStart;
    for (;;) {
        const qsizetype end = lineEnd(data, size, at, headerLimit);
        if (end < 0) {
            if (size >= headerLimit)
                return failWith(error, 431, "the header is larger than the limit");
            return HttpParse::Incomplete;
        }
        qsizetype length = 0;
        if (!lineText(data, at, end, &length))
            return failWith(error, 400, "a CR without its LF in the header");
        // The empty line ends the header. at then points just past it and becomes *consumed, which
        // includes the skipped empty lines.
        if (length == 0) {
            at = end + 1;
            break;
        }
        // Checked before appending, so exactly maxHeaderFields fields pass and one more gets 431.
        if (int(fields.size()) >= limits.maxHeaderFields)
            return failWith(error, 431, "more header fields than the limit");
        fields.append({at, length});
        at = end + 1;
    }

    // The whole header is here: decode it.
    const HttpParse line = parseRequestLine(data + start, lineLength, limits, request, error);
    if (line != HttpParse::Complete)
        return line;
    for (const auto& [from, length] : fields) {
        const char* p = data + from;
        if (p[0] == ' ' || p[0] == '\t')
            return failWith(error, 400, "a folded header line");
        // The first colon splits the name from the value, so a value may hold colons, as in "Host:
        // a:8080".
        qsizetype colon = -1;
        for (qsizetype i = 0; i < length; ++i) {
            if (p[i] == ':') {
                colon = i;
                break;
            }
        }
        if (colon < 0)
            return failWith(error, 400, "a header line without a colon");
        // The name must be a token, so a blank before the colon ("Host : x") is refused.
        if (!isToken(p, colon))
            return failWith(error, 400, "a header name that is not a token");
        for (qsizetype i = colon + 1; i < length; ++i) {
            if (!isValueChar(static_cast<unsigned char>(p[i])))
                return failWith(error, 400, "a control character in a header value");
        }
        request->headers.append({QByteArray(p, colon).toLower(), trimmedBlanks(p + colon + 1, length - colon - 1)});
    }

    int hosts = 0;
    std::optional<QByteArray> contentLength;
    for (const auto& [name, value] : request->headers) {
        if (name == "host") {
            ++hosts;
        } else if (name == "content-length") {
            // One Content-Length may list comma-separated values, and several header lines may
            // repeat it. All values must be the same digit string, compared as text, so "5, 5"
            // passes while "5, 6" and "05" with "5" fail. At most 18 digits keeps toLongLong from
            // overflowing.
            for (const QByteArray& part : value.split(',')) {
                const QByteArray v = part.trimmed();
                bool digits = !v.isEmpty() && v.size() <= 18;
                for (char c : v)
                    digits = digits && c >= '0' && c <= '9';
                if (!digits || (contentLength && *contentLength != v))
                    return failWith(error, 400, "a bad Content-Length");
                contentLength = v;
            }
        } else if (name == "transfer-encoding") {
            // Any Transfer-Encoding value is refused.
            return failWith(error, 413, "this API takes no request body");
        }
    }
    // HTTP/1.0 may send any number of Host fields; HTTP/1.1 must send exactly one.
    if (request->minorVersion >= 1 && hosts != 1)
        return failWith(error, 400, hosts == 0 ? "an HTTP/1.1 request without Host" : "more than one Host");
    // A Content-Length of "0" is allowed.
    if (contentLength && contentLength->toLongLong() != 0)
        return failWith(error, 413, "this API takes no request body");

    const auto connection = request->header("connection");
    // HTTP/1.1 stays open unless "close" is listed. HTTP/1.0 closes unless "keep-alive" is listed.
    if (request->minorVersion >= 1)
        request->keepAlive = !(connection && hasToken(*connection, "close"));
    else
        request->keepAlive = connection && hasToken(*connection, "keep-alive");
    *consumed = at;
    return HttpParse::Complete;
}

// Any status not listed is sent with "Unknown".
QByteArray httpReason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

} // namespace zvk::fleet
