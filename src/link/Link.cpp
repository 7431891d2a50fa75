/*
 * In raw mode passes received bytes on whole; otherwise splits them through the caller's
 * assembler, handles each line before announcing it, and logs overlong lines dropped.
 */
#include "link/Link.h"

#include "link/OperationLog.h"

namespace zvk {

void Link::receive(const QByteArray& data, LineAssembler& assembler) {
    if (m_raw) {
        Q_EMIT bytesReceived(data);
        return;
    }
    LineAssembler::Sink sink;
    sink.line = [this](const QByteArray& line) {
        handleLine(line);
        Q_EMIT lineReceived(line);
    };
    sink.overflow = [this](qsizetype dropped) { m_log.droppedLine(MaxPartialLine, dropped); };
    assembler.feed(data, sink);
}

} // namespace zvk
