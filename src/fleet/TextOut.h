#pragma once
// Writing JSON and the Prometheus text format by appending to one buffer: the fleet's list and
// metrics hold thousands of controllers, and building a document tree for them first costs more
// than the answer itself.

#include <QByteArray>
#include <QString>
#include <charconv>
#include <cmath>

namespace zvk::fleet::text {

// The shortest decimal that reads back as v; "null" for NaN and infinities in JSON, "NaN" and
// "+Inf"/"-Inf" in metrics.
inline void appendNumber(QByteArray& out, double v, bool json = true) {
    if (!std::isfinite(v)) {
        if (json)
            out += "null";
        else
            out += std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf");
        return;
    }
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end - digits);
}

inline void appendInteger(QByteArray& out, qint64 v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end - digits);
}

// A JSON string of UTF-8 text, quotes included.
inline void appendJsonString(QByteArray& out, const QByteArray& utf8) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 15];
            }
        } else {
            out += c;
        }
    }
    out += '"';
}
inline void appendJsonString(QByteArray& out, const QString& text) {
    appendJsonString(out, text.toUtf8());
}

// A label value of the Prometheus text format: backslash, double quote and line feed escaped.
inline void appendLabelValue(QByteArray& out, const QByteArray& utf8) {
    for (char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

} // namespace zvk::fleet::text
