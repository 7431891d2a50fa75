#pragma once
// The whole tool in a temporary application folder, its window shown offscreen, with message boxes
// and the port dialog answered by the test instead of a modal loop. The listening port is a free
// one, held by the fixture and handed to the tool.

#include "Files.h"
#include "ListeningSocket.h"
#include "app/LeftPanel.h"
#include "app/MessageBoxes.h"
#include "app/OperationWindow.h"
#include "app/PortDialog.h"
#include "app/TForm1.h"
#include "app/Tool.h"
#include "status/StatusPoll.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace zvk::test {

struct WindowFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(appDir.isValid());
        ASSERT_TRUE(listener.isValid());
        previousDir = QDir::currentPath();
        QDir::setCurrent(appDir.path());
        listenPort = listener.port();
        boxes::setHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons) {
            shownBoxes << text;
            if (buttons & QMessageBox::Ok)
                return boxAnswer;
            return QMessageBox::Ok;
        });
        PortDialog::setHook([this](const QString&) { return chosenPort; });
    }
    void TearDown() override {
        tool.reset();
        boxes::setHook({});
        PortDialog::setHook({});
        QDir::setCurrent(previousDir);
    }
    // Writes INI/5099.ini below the application folder; the listening port is the free one unless
    // the text sets it.
    void writeSettings(const QByteArray& text) {
        QDir(appDir.path()).mkdir(QStringLiteral("INI"));
        ASSERT_TRUE(writeFileBytes(appDir.filePath(QStringLiteral("INI/5099.ini")), text));
    }
    QByteArray portSection() const {
        return "[Form4]\r\nEdit1Text=" + QByteArray::number(listenPort) + "\r\n";
    }
    // Builds the tool and shows its window. With handOverPort false the fixture keeps holding the
    // listening port, so the tool finds it in use.
    Tool& open() {
        tool = std::make_unique<Tool>();
        tool->setStartOptions(startOptions);
        if (handOverPort && listener.isValid())
            tool->core.tcp.handOverListeningSocket(listenPort, listener.release());
        tool->window().show();
        return *tool;
    }
    TForm1& window() const { return tool->window(); }
    template <class T> T* child(const char* name) const {
        T* w = tool->window().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QTemporaryDir appDir;
    ListeningSocket listener;
    QString previousDir;
    quint16 listenPort = 0;
    bool handOverPort = true;
    StartOptions startOptions; // as from the command line
    std::unique_ptr<Tool> tool;
    QStringList shownBoxes;
    QMessageBox::StandardButton boxAnswer = QMessageBox::Ok;
    QString chosenPort;
};

} // namespace zvk::test
