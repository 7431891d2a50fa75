#pragma once
// Which of the tool's logs cannot be written now (a full disk, a read-only folder, a day file at its
// cap). A failure is told once where it happens; this keeps it in sight for as long as it lasts:
// each log says when it fails and when it writes again, and the window shows a mark while any fails.

#include <QMap>
#include <QObject>
#include <QString>

namespace zvk {

class LogHealth : public QObject {
    Q_OBJECT
public:
    explicit LogHealth(QObject* parent = nullptr) : QObject(parent) {}

    // The log named key (its path below the application folder) cannot be written: text says why.
    void setFailing(const QString& key, const QString& text);
    // The log named key wrote again.
    void setWorking(const QString& key);

    bool anyFailing() const { return !m_failing.isEmpty(); }
    // One line per failing log, in the order of their keys; empty while every log writes.
    QString text() const;

Q_SIGNALS:
    void changed();

private:
    QMap<QString, QString> m_failing;
};

} // namespace zvk
