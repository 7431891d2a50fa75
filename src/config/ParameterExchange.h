#pragma once
// The read and write operations of the parameter groups. Each click runs one operation inside the
// operation frame: the group's guard and checks in the group's order, the exchange through the
// request engine, the outcome in the progress window and status panel 1. The window hands over the
// values of the group's controls and fills them from what a read returns.

#include "config/Catalogue.h"
#include "config/Snapshot.h"

#include <QString>
#include <functional>
#include <optional>

namespace zvk {

class LinkState;
class OperationUi;
class RequestEngine;

// Texts of reading every group in one operation and of writing a snapshot back.
namespace ReadAllTexts {
inline const QString Start = QStringLiteral(" Считывание всех групп настроек ...");
inline const QString Cancelled = QStringLiteral(" Прервано");
QString outcome(int read, int total, bool cancelled);
} // namespace ReadAllTexts

namespace RestoreTexts {
inline const QString Start = QStringLiteral(" Восстановление настроек из снимка ...");
inline const QString NotWritten = QStringLiteral(" Не записано: прервано");
inline const QString NoLink = QStringLiteral(" Не записано: связь отсутствует");
inline const QString Invalid =
    QStringLiteral("Снимок содержит значения, которые не пройдут проверку. Запись из него невозможна.");
// The groups to write; the snapshot's groups that will not be, with the reason; first, in its own
// paragraph, the warning when the snapshot is another controller's.
struct Skipped {
    Group group;
    QString reason;
};
QString confirmation(const QList<Group>& groups, const QList<Skipped>& skipped = {},
                     const QString& otherController = {});
inline const QString NotChosen = QStringLiteral("не отмечена");
inline const QString NotRead = QStringLiteral("не считана из блока");
QString outcome(const QList<Group>& written, const QList<Group>& failed, bool cancelled);
} // namespace RestoreTexts

class ParameterExchange {
public:
    ParameterExchange(LinkState& state, RequestEngine& engine, OperationUi& ui);

    // Ends the link on purpose (the poll stopped, a planned disconnection): after the configuration
    // port has been switched away from the mode the link speaks.
    void setLinkEnder(std::function<void()> endLink) { m_endLink = std::move(endLink); }

    struct Result {
        QString outcome;        // written to the progress window and status panel 1
        ParameterValues values; // a successful read: the controls to fill
        bool ok = false;
    };

    // A read button. No result when nothing was sent: no text link, or the line is in use.
    std::optional<Result> read(Group group);
    // A write button with the controls' values. No result when nothing was sent and nothing reported
    // (a guard failed, an error box was shown, the confirmation was declined, the line is in use).
    std::optional<Result> write(Group group, const ParameterValues& values);

    // Every group read in turn as one operation (one progress window, a line per group); a failing
    // group does not stop the others, Cancel stops after the group being read. No result when
    // nothing was sent.
    struct ReadAll {
        QList<GroupRead> reads; // the groups read, in the catalogue's order
        int readCount = 0;
        bool cancelled = false;
        QString outcome;
    };
    std::optional<ReadAll> readAll();

    // Writes the chosen groups of a snapshot, each through its own checks and write, after one
    // confirmation that lists them and marks the snapshot's groups it skips; a group whose write ends
    // the link goes last, and a group whose read failed in the comparison (compared) is never
    // written. A group whose own checks refuse its values is not sent and is listed among the failed
    // ones. When the snapshot names another controller than connectedId, the confirmation says so
    // first, with both. No result when nothing was sent (no text link, the line in use, nothing to
    // write, the confirmation declined).
    struct Restore {
        QList<Group> written;
        QList<Group> failed;
        bool cancelled = false;
        QString outcome;
    };
    std::optional<Restore> restore(const Snapshot& snapshot, const QList<Group>& chosen,
                                   const QList<GroupRead>& compared, const QString& connectedId = {});

private:
    Result exchangeRead(const ParameterGroup& group);
    Result restoreGroup(const ParameterGroup& group, const ParameterValues& values);
    // Text write of an already built request; dropLinkAfter: a switch of the port to Modbus.
    Result exchangeWrite(const ParameterGroup& group, const QByteArray& request, bool dropLinkAfter);
    Result exchangeWriteRequest(const ParameterGroup& group, const QByteArray& request, bool dropLinkAfter);
    Result configPortModbus(int item);
    Result conversionFailure(const ParameterGroup& group, const QString& outcome);
    Result writeConfigPortModbus(int item);
    bool linkKind() const;
    void endLink();

    LinkState& m_state;
    RequestEngine& m_engine;
    OperationUi& m_ui;
    std::function<void()> m_endLink;
};

} // namespace zvk
