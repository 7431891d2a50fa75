#pragma once
// The contents of the tabs "Текущее состояние" and "Текущее состояние - 2": the eleven status
// grids, the climate indicators, the version and identifier labels and the "ППК" buttons, and the
// RF graph behind the menu item "Сохранить график RF". The window gives the two pages; render()
// shows a status view on them.

#include "status/RfGraph.h"
#include "status/StatusBlock.h"
#include "status/StatusView.h"

#include <QObject>
#include <array>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace zvk {

class OperationUi;
class RequestEngine;
class StatusGridModel;

class StatusTabs : public QObject, public StatusRenderer {
    Q_OBJECT
public:
    // Builds the controls on the two pages (which keep owning them) and shows the design state.
    StatusTabs(QWidget* currentStatePage, QWidget* currentState2Page, QObject* parent = nullptr);
    ~StatusTabs() override;

    // Shows a view: changed cells, panels and labels only; each grid repaints once.
    void render(const StatusView& view) override;

    // Whether a link is up. Values read before a link ended are no longer current, until the next
    // accepted block; the labels "Опрошено:" say so.
    void setLinkUp(bool up);

    // Connects the "ППК" buttons to their commands. saveFolder gives the folder the RF graph's save
    // dialog opens in; dialogParent owns that dialog.
    void connectOperations(RequestEngine& engine, OperationUi& ui, QWidget* dialogParent,
                           std::function<QString()> saveFolder);
    void sBitBtn17Click(); // "ППК", box 1
    void sBitBtn18Click(); // "ППК", box 2
    void sBitBtn19Click(); // "ППК", box 3
    void RF2Click();       // menu "Сохранить график RF"
    const RfGraph& rfGraph() const { return m_rfGraph; }

    QTableView* grid(int number) const;                     // SG1..SG11
    QLabel* panel(int number) const;                        // sPanel2..sPanel15
    QPushButton* sBitBtn17() const { return m_buttons[0]; } // "ППК", box 1
    QPushButton* sBitBtn18() const { return m_buttons[1]; } // "ППК", box 2
    QPushButton* sBitBtn19() const { return m_buttons[2]; } // "ППК", box 3
    QLabel* sLabel2() const { return m_sLabel2; }
    QLineEdit* sEdit1() const { return m_sEdit1; }
    QGroupBox* GroupBox10() const { return m_groupBox10; }
    QPushButton* BitBtn3() const { return m_bitBtn3; }
    QLabel* Label74() const { return m_label74; }
    // The DataFlash presence, as the firmware service's check found it.
    void showDataFlashPresence(const QString& text);
    // "Опрошено:" with the time of the last accepted block, on "Текущее состояние" (0) and on
    // "Текущее состояние - 2" (1).
    QLabel* polledLabel(int tab) const { return m_polled[tab]; }

Q_SIGNALS:
    // BitBtn3: the engineer asks for the DataFlash presence check from here.
    void dataFlashCheckRequested();

private:
    void buildCurrentState(QWidget* page);
    void buildCurrentState2(QWidget* page);
    QGroupBox* gridGroup(QWidget* page, int number, const QString& caption);
    QTableView* makeGrid(QWidget* parent, int number, const QString& accessibleName);
    QWidget* temperatureGroup(QWidget* page, int box);
    QLabel* makePanel(QWidget* parent, int number);
    void applyPanel(int number, const IndicatorPanel& state);
    QLabel* makePolledLabel(QWidget* parent, int tab);
    void showFreshness();
    void actionCommand(int box);

    std::array<QTableView*, 12> m_grids{};
    std::array<StatusGridModel*, 12> m_models{};
    std::array<QLabel*, 16> m_panels{};
    std::array<IndicatorPanel, 16> m_panelStates{};
    std::array<QPushButton*, 3> m_buttons{};
    QLabel* m_sLabel2 = nullptr;
    QLabel* m_sLabel8 = nullptr;
    QLabel* m_sLabel11 = nullptr;
    QLineEdit* m_sEdit1 = nullptr;
    QGroupBox* m_groupBox10 = nullptr;
    QPushButton* m_bitBtn3 = nullptr;
    QLabel* m_label74 = nullptr;
    std::array<QLabel*, 2> m_polled{};
    StatusFreshness m_freshness;
    bool m_linkUp = false;
    bool m_lostSinceRead = false; // the link ended after the last accepted block

    RequestEngine* m_engine = nullptr;
    OperationUi* m_ui = nullptr;
    QWidget* m_dialogParent = nullptr;
    std::function<QString()> m_saveFolder;
    RfGraph m_rfGraph;
};

} // namespace zvk
