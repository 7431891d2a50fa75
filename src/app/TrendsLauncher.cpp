/*
 * Carries out the menu item for the trends window. The first click loads the zvk35trends plugin,
 * has its TrendsModule make a view over the tool's window and keeps that view. Later clicks only
 * show and raise the same view. The launcher is also that view's TrendsHost: it hands over the
 * core's TrendHistory store, the ControllerId callback, the log folder and the tool's own dialogs.
 * New history samples reach the view only once it exists.
 */
#include "app/TrendsLauncher.h"

#include "app/Accessibility.h"
#include "app/MessageBoxes.h"
#include "app/Modules.h"
#include "status/TrendHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace zvk {

QString TrendsLauncher::missingModuleText(const QString& reason) {
    return QStringLiteral("Окно трендов недоступно: не загружен модуль zvk35trends (%1)").arg(reason);
}

TrendsLauncher::TrendsLauncher(TrendHistory& history, QWidget* window, QObject* parent)
    : QObject(parent), m_history(history), m_window(window) {
    connect(&m_history, &TrendHistory::appended, this, [this] {
        if (m_view)
            m_view->liveAppended();
    });
}

TrendsLauncher::~TrendsLauncher() = default;

void TrendsLauncher::TrendsClick() {
    if (!m_view) {
        // The module stays loaded for the process, like the sound module.
        QString reason;
        auto* module = qobject_cast<TrendsModule*>(
            loadModule(QStringLiteral("zvk35trends"),
                       ModuleFolder.isEmpty() ? moduleFolders() : QStringList{ModuleFolder}, &reason));
        if (!module) {
            boxes::error(m_window, missingModuleText(reason));
            return;
        }
        m_view = module->createView(*this, m_window);
    }
    QWidget* w = m_view->widget();
    w->show();
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->raise();
    w->activateWindow();
}

void TrendsLauncher::close() {
    if (m_view)
        m_view->widget()->close();
}

const TrendStore& TrendsLauncher::liveTrends() const {
    return m_history.store();
}

QString TrendsLauncher::logFolder() const {
    return (AppDir.isEmpty() ? QDir::currentPath() : AppDir) + QStringLiteral("/LOG");
}

QString TrendsLauncher::chooseFile(QWidget* parent, const FileDialog::Request& request) {
    return FileDialog::choose(parent, request);
}

void TrendsLauncher::errorBox(QWidget* parent, const QString& text) {
    boxes::error(parent, text);
}

void TrendsLauncher::nameControls(QWidget* root) {
    applyAccessibleNames(root);
}

} // namespace zvk
