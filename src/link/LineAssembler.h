#pragma once
// Assembles received bytes into lines: CR or LF ends a line, empty lines (and the LF of a CR LF pair)
// are dropped, an unfinished line waits for the next block. One pass over the bytes whatever the line
// ends, so a block of a million short lines costs a million times one line.

#include <QByteArray>
#include <functional>

namespace zvk {

class LineAssembler {
public:
    // A partial line longer than this is dropped: a peer that never sends a terminator must not grow
    // the buffer without bound. The longest legitimate line is about 8 200 characters.
    static constexpr qsizetype MaxPartialLine = 65536;

    explicit LineAssembler(qsizetype maxPartialLine = MaxPartialLine) : m_max(maxPartialLine) {}

    struct Sink {
        std::function<void(const QByteArray& line)> line;
        // A partial line passed the limit and was dropped (its size so far).
        std::function<void(qsizetype dropped)> overflow;
    };

    void feed(const char* data, qsizetype size, const Sink& sink);
    void feed(const QByteArray& data, const Sink& sink) { feed(data.constData(), data.size(), sink); }

    // The bytes since the last complete line.
    const QByteArray& partial() const { return m_partial; }
    void reset() {
        m_partial.clear();
        m_discarding = false;
    }

private:
    qsizetype m_max;
    QByteArray m_partial;
    bool m_discarding = false; // inside an overlong line, until its terminator
};

} // namespace zvk
