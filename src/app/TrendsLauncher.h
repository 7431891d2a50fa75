#pragma once
// The menu item "Тренды": loads the trends module on first use, opens its window (one, brought to the
// front when asked again) and gives it what it needs of the tool.

#include "app/trends/TrendsModule.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace zvk {

class TrendHistory;

class TrendsLauncher : public QObject, public TrendsHost {
    Q_OBJECT
public:
    // "Окно трендов недоступно: ..." with the loader's reason.
    static QString missingModuleText(const QString& reason);

    TrendsLauncher(TrendHistory& history, QWidget* window, QObject* parent = nullptr);
    ~TrendsLauncher() override;

    // Where the module is looked for; empty: beside the executable.
    QString ModuleFolder;
    // The application folder, for AppDir/LOG.
    QString AppDir;
    // The identifier of the controller polled, empty before a status block gave it.
    std::function<QString()> ControllerId;

    // Opens or raises the window; an error box when the module cannot be loaded.
    void TrendsClick();
    // Closes the window (the tool is closing).
    void close();
    // The window, once made.
    TrendsView* view() const { return m_view.get(); }

    const TrendStore& liveTrends() const override;
    QString controllerId() const override { return ControllerId ? ControllerId() : QString(); }
    QString logFolder() const override;
    QString chooseFile(QWidget* parent, const FileDialog::Request& request) override;
    void errorBox(QWidget* parent, const QString& text) override;
    void nameControls(QWidget* root) override;

private:
    TrendHistory& m_history;
    QWidget* m_window;
    std::unique_ptr<TrendsView> m_view;
};

} // namespace zvk
