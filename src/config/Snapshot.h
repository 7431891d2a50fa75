#pragma once
// A snapshot of the tab "Конфигурирование": the values of the parameter groups as the engineer sees
// them, kept in a plain text file that can be read, mailed and diffed (SAVE/<id>-<time>.zvkcfg).
//
//   # comment lines start with "#"
//   [zvkcfg]                  the header section, always first
//   format=1
//   controller=12345678       the identifier shown when the snapshot was taken
//   taken=2026-12-12 14:30:05 local time
//
//   [VT]                      one section per group, by the group's command name
//   # Настройка времён и таймаутов
//   Edit25=120                one line per field: control=value, the value as the field shows it
//
// An edit's value is its text (an address as "192.168.001.010", a MAC as "00-1A-2B-3C-4D-5E"); a
// choice's value is the caption of the chosen item, empty when none is chosen. Values are taken up to
// the line end as they stand, spaces included. The file is UTF-8 with LF line ends (CR LF is read too).

#include "config/Catalogue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <utility>
#include <variant>

namespace zvk {

// What is wrong in a snapshot file: the line, the group and the field it concerns (empty when the
// fault is not in one), and why.
struct SnapshotError {
    int line = 0;
    QString group;
    QString field;
    QString text;

    // "строка 12, группа "Настройка времён и таймаутов", поле "Edit25": ..."
    QString describe() const;
};

// Where the values a group shows came from. Only values that came from somewhere count: a group that
// still shows its starting contents (a radio group's first item, say) holds nothing the controller
// said or the engineer chose, and is neither saved nor written back.
enum class ValueSource { None, Read, Snapshot, Edited };

struct Snapshot {
    QString controllerId;
    QDateTime taken;
    // In the catalogue's order; a group the snapshot does not hold is absent.
    QList<std::pair<Group, ParameterValues>> groups;
    // Where each group's values came from when the snapshot was taken, written as a comment.
    QMap<Group, ValueSource> sources;
    // Groups holding a value their own checks refuse (one entry per group): shown when the file is
    // opened; such a group is never written to a controller.
    QList<SnapshotError> invalid;

    const ParameterValues* values(Group id) const;
};

QByteArray WriteSnapshot(const Snapshot& snapshot);
// Reads a whole file's bytes: the snapshot, or the fault that makes it no snapshot (another format,
// an unknown group or field, a missing field, a choice that is not one of the items). A value that
// fails its group's checks does not stop the reading: it is listed in Snapshot::invalid.
std::variant<Snapshot, SnapshotError> ReadSnapshot(const QByteArray& bytes);

// The group's values with every field's value as the file holds it (choices as captions), and back.
ParameterValues SnapshotFieldTexts(const ParameterGroup& group, const ParameterValues& values);

// True when the group's controls hold nothing at all (empty edits, no choice): not worth saving.
bool SnapshotGroupEmpty(const ParameterGroup& group, const ParameterValues& values);

// The file name of a snapshot taken now: "<id>-YYYY-MM-DD-HHMM.zvkcfg".
QString SnapshotFileName(const QString& controllerId, const QDateTime& now);
inline const QString SnapshotSuffix = QStringLiteral("zvkcfg");

// The rows of a comparison of a snapshot with what the controller returned.
struct SnapshotDifference {
    Group group;
    QString groupCaption;
    QString field;           // the field's label (the group's caption for a field without one)
    QString snapshotValue;   // as the file holds it
    QString controllerValue; // as the field would show it; empty when the read failed
    bool readFailed = false;
    bool differs = false;
};

struct GroupRead {
    Group group;
    bool ok = false;
    ParameterValues values;
    QString outcome;
};

QList<SnapshotDifference> CompareSnapshot(const Snapshot& snapshot, const QList<GroupRead>& reads);

// The identifier of the connected controller as a comparison finds it: the unit ID it has just
// returned, else the one its status block gave (empty when neither is known).
QString ConnectedControllerId(const QList<GroupRead>& reads, const QString& fromStatus);
// The warning when a snapshot was taken of another controller than the connected one (both known),
// naming both; empty otherwise.
QString OtherControllerWarning(const QString& snapshotId, const QString& connectedId);

// The caption a group goes by in lists and outcomes (trimmed).
QString GroupTitle(const ParameterGroup& group);

} // namespace zvk
