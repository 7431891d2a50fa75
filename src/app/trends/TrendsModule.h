#pragma once
// The window "Тренды" lives in a module of its own (zvk35trends, beside the executable), loaded the
// first time the menu item is used: Qt Charts and its graphics-view machinery would otherwise be
// mapped into every start of the tool. The trends themselves are kept by the core (TrendHistory), so
// the live poll's history is there from start-up whether or not the module was ever loaded.

#include "app/FileDialog.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace zvk {

class TrendStore;

// What the window needs of the tool. The module links no part of the window, so the file dialogs and
// message boxes (and the hooks tests answer them with) stay the tool's own.
class TrendsHost {
public:
    virtual ~TrendsHost() = default;
    // The live poll's samples since start-up (the last day of them).
    virtual const TrendStore& liveTrends() const = 0;
    // The identifier of the controller the live poll reads; empty before its first status block.
    virtual QString controllerId() const = 0;
    // Where "Открыть журнал..." starts: AppDir/LOG.
    virtual QString logFolder() const = 0;
    virtual QString chooseFile(QWidget* parent, const FileDialog::Request& request) = 0;
    virtual void errorBox(QWidget* parent, const QString& text) = 0;
    // Accessible names for the controls below root, by the tool's rules.
    virtual void nameControls(QWidget* root) = 0;
};

class TrendsView {
public:
    virtual ~TrendsView() = default;
    // The top-level window; owned by the view.
    virtual QWidget* widget() = 0;
    // The live store has new samples.
    virtual void liveAppended() = 0;
    // Reads a status log file, as "Открыть журнал..." does after its dialog.
    virtual void openLog(const QString& path) = 0;
    // Called after every paint of the chart (benchmarks count frames with it).
    virtual void setPaintListener(std::function<void()> listener) = 0;
    // Moves the shown time range by pixels of the chart's width, as a drag does.
    virtual void panBy(int pixels) = 0;
};

// The module's root object.
class TrendsModule {
public:
    virtual ~TrendsModule() = default;
    // A window of its own (Qt::Window) over parent, so it never keeps the tool running by itself.
    virtual std::unique_ptr<TrendsView> createView(TrendsHost& host, QWidget* parent) = 0;
};

} // namespace zvk

#define ZVK_TRENDS_MODULE_IID "org.zvk35.TrendsModule/1.1"
Q_DECLARE_INTERFACE(zvk::TrendsModule, ZVK_TRENDS_MODULE_IID)
