#pragma once
// The whole tool against the controller simulator: the window of WindowFixture, and the simulator
// as a separate process that dials in over TCP or sits on a pseudo-terminal. The simulator runs with
// static site values and instant slow jobs, so what the window shows is repeatable.

#include "PtyPeer.h"
#include "TextValues.h"
#include "WindowFixture.h"
#include "app/LogWidget.h"
#include "app/StatusTabs.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>

namespace zvk::test {

// What assistive technology calls the widget.
inline QString accessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

struct SimulatorTest : WindowFixture {
    void TearDown() override {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(3000);
        }
        WindowFixture::TearDown();
    }
    // Starts the simulator; with --pty returns its device path.
    QString startSim(QStringList args) {
        args << QStringLiteral("--static") << QStringLiteral("--seed") << QStringLiteral("7")
             << QStringLiteral("--time-scale") << QStringLiteral("0");
        sim.start(QStringLiteral(ZVK_SIM_PATH), args);
        EXPECT_TRUE(sim.waitForStarted(5000));
        if (!args.contains(QStringLiteral("--pty")))
            return {};
        EXPECT_TRUE(sim.waitForReadyRead(5000));
        return QString::fromLocal8Bit(sim.readLine().trimmed());
    }
    // The one widget of type T below scope that assistive technology knows by this name.
    template <class T> T* named(QWidget* scope, const QString& name) const {
        QList<T*> found;
        for (T* w : scope->findChildren<T*>()) {
            if (accessibleName(w) == name)
                found << w;
        }
        EXPECT_EQ(found.size(), 1) << "named \"" << name.toStdString() << "\"";
        return found.isEmpty() ? nullptr : found.first();
    }
    QString cell(int grid, int column, int row) const {
        QAbstractItemModel* m = tool->statusTabs().grid(grid)->model();
        return m->data(m->index(row, column)).toString();
    }
    QString logText() const {
        auto* log = child<LogWidget>("RichEdit1");
        log->flushPending();
        return log->toPlainText();
    }
    void expectDecoded() {
        EXPECT_EQ(tool->statusTabs().sLabel2()->text(), QStringLiteral("20.20"));
        EXPECT_FALSE(tool->statusTabs().sEdit1()->text().isEmpty());
        EXPECT_EQ(tool->window().statusPanelText(2),
                  QStringLiteral("IMEI: ") + tool->statusTabs().sEdit1()->text());
        EXPECT_EQ(cell(6, 1, 1), QStringLiteral("OK")) << "the simulator reaches its modules";
        EXPECT_FALSE(cell(3, 1, 1).isEmpty()) << "box 1 temperature";
    }
    qsizetype statusLogLines() const {
        QFile f(appDir.filePath(QStringLiteral("LOG/log_TS.csv")));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readAll().count("\r\n");
    }
    QProcess sim;
};

} // namespace zvk::test
