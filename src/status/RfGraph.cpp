/*
 * Holds the RF graph file image at a fixed size and writes it out whole. RfGraph::save only fills
 * the error text, while SaveRfGraph asks before overwriting an existing path and shows any failure
 * in an error box.
 */
#include "status/RfGraph.h"

#include "link/OperationUi.h"
#include "link/SafeFile.h"

#include <QDir>
#include <QFileInfo>

namespace zvk {

// Every record starts zeroed with a space as its last byte; record i ends at byte i * RecordSize +
// RecordSize - 1.
RfGraph::RfGraph() : m_bytes(FileSize, '\0') {
    for (int i = 0; i < Records; ++i)
        m_bytes[i * RecordSize + RecordSize - 1] = ' ';
}

bool RfGraph::save(const QString& path, QString* error) const {
    // Every failure goes through here, so the error text always names the path and then the
    // reason.
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл графика RF\n%1\n%2")
                         .arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    const QFileInfo info(path);
    // A rename would replace a read-only file that the user could not have overwritten in place.
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        return fail(QStringLiteral("Файл недоступен для записи."));
    QString writeError;
    if (!WriteFileWhole(path, m_bytes, &writeError))
        return fail(writeError);
    return true;
}

bool SaveRfGraph(const RfGraph& graph, const QString& path, OperationUi& ui) {
    // A declined overwrite returns false with the file untouched and no message shown.
    if (QFileInfo::exists(path) && !ui.confirmWarning(RfGraphText::Overwrite))
        return false;
    QString error;
    if (!graph.save(path, &error)) {
        ui.errorBox(error);
        return false;
    }
    return true;
}

} // namespace zvk
