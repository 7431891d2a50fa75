#include "link/LineAssembler.h"

#include <algorithm>

namespace zvk {

void LineAssembler::feed(const char* data, qsizetype size, const Sink& sink) {
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        const char* term = std::find_if(p, end, [](char c) { return c == '\r' || c == '\n'; });
        if (!m_discarding && m_partial.isEmpty() && term != end && term != p && term - p <= m_max) {
            // A whole line inside this block: no copy through the partial buffer.
            const QByteArray line(p, term - p);
            p = term + 1;
            if (sink.line)
                sink.line(line);
            continue;
        }
        if (!m_discarding) {
            m_partial.append(p, term - p);
            if (m_partial.size() > m_max) {
                const qsizetype dropped = m_partial.size();
                m_partial.clear();
                m_discarding = true; // the rest of this line would be a fragment, not a line
                if (sink.overflow)
                    sink.overflow(dropped);
            }
        }
        if (term == end)
            return;
        p = term + 1;
        if (m_discarding) {
            m_discarding = false;
            continue;
        }
        if (m_partial.isEmpty())
            continue; // an empty line, or the LF of a CR LF pair
        const QByteArray line = m_partial;
        m_partial.clear();
        if (sink.line)
            sink.line(line);
    }
}

} // namespace zvk
