#pragma once
// The main window: the menu, the left panel beside the page control, the status bar, the clock and
// the lifecycle (folders and settings when first shown, settings saved when closed). The left panel
// and the tabs are classes of their own; the composition root (Tool) puts them in and wires them.

#include <QDateTime>
#include <QMainWindow>
#include <QSet>
#include <QTimer>

class QAction;
class QLabel;
class QSplitter;
class QTabWidget;

namespace zvk {

class SettingsTable;
class TForm4;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString Title = QStringLiteral("Сервер-конфигуратор модулей передачи данных ZVK-35");
    // TabSheet1..TabSheet8 (TabSheet7 does not exist): the pages of PageControl1, in order.
    enum Page { CurrentState, CurrentState2, Configuration, Sensors7710, Condition1, Condition2, Firmware };

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The folder every file of the tool lives below: the working directory when first shown.
    QString AppDir;
    QString settingsPath() const;

    void setLeftPanel(QWidget* panel, int width);
    // The left panel across the whole window, the tabs put aside (the log expanded), or back beside
    // the tabs at the width it had.
    void setLeftPanelAcross(bool across);
    bool leftPanelAcross() const { return m_panelAcross; }
    QTabWidget* pages() const { return PageControl1; }
    QWidget* page(Page p) const;
    // The number of a page in the order of the tabs, 1 to 7 (the firmware tab 7, also while it is not
    // in the tab bar), 0 for another widget.
    int pageNumber(const QWidget* page) const;
    // Whether the tab "  ПО" is in the tab bar (it is added when revealed).
    bool firmwareTabShown() const;
    // Keeps the whole window, frame and status bar included, inside the available area of the
    // screen it is on, shrinking it where it is larger than that area.
    void fitToScreen();
    TForm4* form4() const { return m_form4; }
    QAction* saveRfGraphAction() const { return RF2; }
    QAction* trendsAction() const { return Trends; }
    // The settings file's rows; TForm1 adds the window geometry, the other parts their own rows.
    SettingsTable& settings() { return *m_settings; }

    void setStatusPanel(int panel, const QString& text);
    QString statusPanelText(int panel) const;
    // While text (one line per log) is not empty, some log cannot be written: a red mark in panel 0
    // and the text as the tooltip of panels 0 and 1, whatever panel 1 shows meanwhile. Empty clears.
    void setLogAlarm(const QString& text);
    QString logAlarm() const { return m_logAlarm; }
    // "Не пишутся журналы:" followed by the lines.
    static QString logAlarmTip(const QString& text);
    // Enables or disables the window's own buttons with these names (not those of its dialogs).
    void setButtonsEnabled(const QSet<QString>& names, bool enabled);

    // Lifecycle: FormShow runs when the window is first shown, FormClose when it closes (also on
    // SIGINT and SIGTERM, through closeBySignal()).
    void FormShow();
    void FormClose();
    // Closes with nobody to answer a box: a failed settings save goes to stderr only.
    void closeBySignal();
    // Whether FormClose wrote the settings file.
    bool settingsSaved() const { return m_settingsSaved; }
    // "Настройки не сохранены в файл <path>: <reason>"
    static QString settingsNotSavedText(const QString& path, const QString& reason);
    // " Файл настроек <path> больше 1 МБ: прочитан только первый мегабайт"
    static QString settingsTooBigText(const QString& path);

    void N2Click();     // menu "Настройка"
    void Timer3Timer(); // clock
    // "09:05 / 03.04.2012"
    static QString clockText(const QDateTime& now);

Q_SIGNALS:
    // FormShow: the folder is known and its subfolders exist; the settings are not restored yet.
    void appDirChosen(const QString& appDir);
    // FormShow: settings restored, look applied, first tab selected.
    void started();
    // FormClose: the settings have been saved.
    void closing();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    void buildTabs();
    void buildStatusBar();
    void addGeometrySettings();
    void addTabShortcuts();
    void stepTab(int step);
    void applyPanelWidth();
    void onFirmwareUnlocked();

public:
    // The tab "  ПО" shown (the settings password, or the gesture on the schematic) and selected.
    void showFirmwareTab() { onFirmwareUnlocked(); }

private:
    TForm4* m_form4 = nullptr;
    std::unique_ptr<SettingsTable> m_settings;
    QSplitter* m_splitter = nullptr;
    QWidget* m_leftPanel = nullptr;
    int m_panelWidth = 0;
    bool m_panelAcross = false;
    QList<int> m_sizesBeside; // the splitter's sizes before the panel went across
    QTabWidget* PageControl1 = nullptr;
    QList<QWidget*> m_pages;
    QStringList m_captions;
    QAction* RF2 = nullptr;
    QAction* Trends = nullptr;
    QLabel* m_panels[4] = {}; // status bar panels 0..3
    QString m_logAlarm;
    QTimer Timer3; // clock, 10 s
    bool m_shown = false;
    bool m_closed = false;
    bool m_settingsSaved = false;
    bool m_bySignal = false;
};

} // namespace zvk
