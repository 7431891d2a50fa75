#pragma once
// The read and write operations of the parameter groups. Each click runs one operation inside the
// operation frame: the group's guard and checks in the group's order, the exchange through the
// request engine, the outcome in the progress window and status panel 1. The window hands over the
// values of the group's controls and fills them from what a read returns.

#include "config/Catalogue.h"

#include <QString>
#include <functional>
#include <optional>

namespace zvk {

class LinkState;
class OperationUi;
class RequestEngine;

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

private:
    // Text write of an already built request; dropLinkAfter: a switch of the port to Modbus.
    Result exchangeWrite(const ParameterGroup& group, const QByteArray& request, bool dropLinkAfter);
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
