// The API's request decoder on any bytes. A request either decodes, waits for more, or is refused
// with a status of its own; a decoded request took no more bytes than it was given, its path is a
// path, and it decodes the same from exactly the bytes it took, while every cut before its end only
// waits for more. A percent-decoded text is never longer than the text. The dashboard's files answer
// any decoded request with a file, a 304 without a body, or a 404.

#include "fleet/DashboardFiles.h"
#include "fleet/HttpRequest.h"

#include <cstdint>
#include <cstdlib>

using namespace zvk::fleet;

namespace {
void check(bool ok) {
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Small limits, so that the fuzzer reaches them.
    HttpLimits limits;
    limits.maxRequestLine = 256;
    limits.maxHeaderBytes = 512;
    limits.maxHeaderFields = 8;
    limits.maxQueryParameters = 6;

    HttpRequest request;
    qsizetype consumed = -1;
    HttpError error;
    const HttpParse result = parseHttpRequest(bytes, limits, &request, &consumed, &error);
    switch (result) {
    case HttpParse::Incomplete:
        check(bytes.size() < 2 + limits.maxRequestLine + 2 + limits.maxHeaderBytes + 8);
        break;
    case HttpParse::Failed:
        check(error.status == 400 || error.status == 413 || error.status == 414 || error.status == 431 ||
              error.status == 505);
        check(!error.text.isEmpty());
        break;
    case HttpParse::Complete: {
        check(consumed > 0 && consumed <= bytes.size());
        check(request.path.startsWith('/') || request.path == "*");
        check(!request.method.isEmpty() && request.target.size() <= limits.maxRequestLine);
        check(request.headers.size() <= limits.maxHeaderFields);
        check(request.query.size() <= limits.maxQueryParameters);
        check(request.minorVersion == 0 || request.minorVersion == 1);
        HttpRequest again;
        qsizetype againConsumed = -1;
        check(parseHttpRequest(bytes.left(consumed), limits, &again, &againConsumed, &error) == HttpParse::Complete);
        check(againConsumed == consumed && again.path == request.path && again.headers == request.headers &&
              again.query == request.query && again.keepAlive == request.keepAlive);
        static const DashboardFiles files;
        const HttpResponse answer = files.serve(request);
        check(answer.status == 200 || answer.status == 304 || answer.status == 404);
        check(answer.status != 304 || answer.body.isEmpty());
        check(answer.status != 200 || (!answer.body.isEmpty() && !answer.contentType.isEmpty()));
        for (qsizetype cut : {consumed - 1, consumed / 2}) {
            if (cut <= 0)
                continue;
            HttpRequest part;
            qsizetype partConsumed = -1;
            check(parseHttpRequest(bytes.left(cut), limits, &part, &partConsumed, &error) == HttpParse::Incomplete);
        }
        break;
    }
    }
    for (bool plus : {false, true}) {
        if (const auto decoded = percentDecode(bytes.left(300), plus))
            check(decoded->size() <= std::min<qsizetype>(bytes.size(), 300));
    }
    return 0;
}
