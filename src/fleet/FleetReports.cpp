/*
 * Builds the outputs of the list and export commands from a Store, plus the decoded views of a
 * stored block that the API reuses. decodeStored turns a StoredBlock into indicators, a log line
 * and a completeness flag. activeAlarms filters those indicators down to alarm labels, and
 * controllerJson pairs a ControllerRow with them. writeControllerList and writeExport stream their
 * results into a QIODevice through writeAll, so any failed write stops the output and fills
 * *error.
 */
#include "fleet/FleetReports.h"

#include "fleet/FleetConfig.h"
#include "status/StatusDecoder.h"
#include "status/StatusView.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace zvk::fleet {

// Each call decodes into a fresh StatusView and DecodeContext, so no state carries over between
// blocks. The context's clock is set to the block's stored time in local time rather than the
// current time, so the log line is timed when the block was taken.
DecodedBlock decodeStored(const StoredBlock& block) {
    StatusView view;
    DecodeContext context;
    context.crcDigits = true;
    context.now = QDateTime::fromMSecsSinceEpoch(block.timeMs).toLocalTime();
    const DecodeResult decoded = DecodirovanieUL(block.block, view, context);
    DecodedBlock out;
    out.indicators = statusIndicators(view);
    out.logLine = decoded.logLine;
    out.complete = decoded.complete;
    return out;
}

// Only Alarm-level indicators are kept, in their input order. An alarm with empty text is labelled
// by its name instead, so no label is ever blank.
QStringList activeAlarms(const QList<StatusIndicator>& indicators) {
    QStringList out;
    for (const StatusIndicator& i : indicators) {
        if (i.level == IndicatorLevel::Alarm)
            out.append(i.text.isEmpty() ? i.name : i.text);
    }
    return out;
}

// A time of zero or less becomes JSON null rather than a date, so a controller never seen or
// polled shows null. The id is written as a string, and "node" is left out entirely when the row
// has none.
QJsonObject controllerJson(const ControllerRow& row, const QStringList& alarms) {
    QJsonObject o;
    o.insert(QStringLiteral("id"), QString::number(row.id));
    o.insert(QStringLiteral("connected"), row.connected);
    o.insert(QStringLiteral("address"), row.address);
    o.insert(QStringLiteral("first_seen"), row.firstSeenMs > 0 ? QJsonValue(isoTime(row.firstSeenMs)) : QJsonValue());
    o.insert(QStringLiteral("last_seen"), row.lastSeenMs > 0 ? QJsonValue(isoTime(row.lastSeenMs)) : QJsonValue());
    o.insert(QStringLiteral("last_poll"), row.lastPollMs > 0 ? QJsonValue(isoTime(row.lastPollMs)) : QJsonValue());
    o.insert(QStringLiteral("firmware"), row.firmware);
    o.insert(QStringLiteral("polls"), row.polls);
    o.insert(QStringLiteral("failures"), row.failures);
    if (!row.node.isEmpty())
        o.insert(QStringLiteral("node"), row.node);
    o.insert(QStringLiteral("alarms"), QJsonArray::fromStringList(alarms));
    return o;
}

namespace {
// A short write counts as a failure as well as -1, since only a byte count equal to the whole
// buffer returns true.
bool writeAll(QIODevice& out, const QByteArray& bytes, QString* error) {
    if (out.write(bytes) == bytes.size())
        return true;
    if (error)
        *error = out.errorString();
    return false;
}
} // namespace

// Each controller's alarms come from decoding its last stored block, one decode per row. A
// controller with no block gets an empty list, printed as "-" in text or [] in JSON. The header is
// written only in text mode. JSON is gathered in memory and written once at the end, so a failure
// there writes nothing.
bool writeControllerList(Store& store, bool json, QIODevice& out, QString* error) {
    const QList<ControllerRow> rows = store.controllers();
    QJsonArray array;
    if (!json && !writeAll(out, "identifier\tconnected\taddress\tlast poll\tpolls\tfailures\talarms\n", error))
        return false;
    for (const ControllerRow& row : rows) {
        QStringList alarms;
        if (const auto last = store.lastBlock(row.id))
            alarms = activeAlarms(decodeStored(*last).indicators);
        if (json) {
            array.append(controllerJson(row, alarms));
            continue;
        }
        const QString line = QStringList{QString::number(row.id),
                                         row.connected ? QStringLiteral("yes") : QStringLiteral("no"),
                                         row.address.isEmpty() ? QStringLiteral("-") : row.address,
                                         row.lastPollMs > 0 ? isoTime(row.lastPollMs) : QStringLiteral("-"),
                                         QString::number(row.polls), QString::number(row.failures),
                                         alarms.isEmpty() ? QStringLiteral("-") : alarms.join(QStringLiteral(", "))}
                                 .join(QLatin1Char('\t')) +
                             QLatin1Char('\n');
        if (!writeAll(out, line.toUtf8(), error))
            return false;
    }
    if (json) {
        // One object per line inside the array: readable, and still one JSON document.
        QByteArray text = "[";
        // With two controllers the text is "[\n{...},\n{...}\n]\n", and with none it is "[]\n".
        for (qsizetype i = 0; i < array.size(); ++i) {
            text += i == 0 ? "\n" : ",\n";
            text += QJsonDocument(array[i].toObject()).toJson(QJsonDocument::Compact);
        }
        text += array.isEmpty() ? "]\n" : "\n]\n";
        return writeAll(out, text, error);
    }
    return true;
}

// The callback returns the write result, and a false result ends the store's walk over the blocks.
// When writing failed, writeAll has already filled *error, so the store message is set only when
// the read itself failed. The result is true only when both the read and every write succeeded.
bool writeExport(Store& store, std::optional<qint32> controller, qint64 fromMs, qint64 toMs, QIODevice& out,
                 QString* error) {
    bool ok = true;
    const bool read = store.blocks(controller, fromMs, toMs, [&](const StoredBlock& b) {
        const DecodedBlock d = decodeStored(b);
        ok = writeAll(out, QByteArray::number(b.controller) + ';' + d.logLine + "\r\n", error);
        return ok;
    });
    if (!read && ok && error)
        *error = QStringLiteral("the store could not be read");
    return read && ok;
}

} // namespace zvk::fleet
