/*
 * Sends one action command to the controller inside an operation frame and turns its "ZVKOK"
 * reply, or the lack of one, into the operation's outcome text.
 */
#include "status/StatusCommands.h"

#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/OperationFrame.h"
#include "link/OperationUi.h"
#include "link/Outcome.h"

namespace zvk {

std::optional<QString> SendActionCommand(const QByteArray& command, LinkState& state, RequestEngine& engine,
                                         OperationUi& ui, int steps) {
    // nullopt means nothing was sent: there was no link, or another request held the line.
    if (!state.LinkUp() || engine.lineInUse())
        return std::nullopt;
    OperationFrame frame(engine, ui, ActionOutcome::Start);
    const int wait = engine.Ozidanie(command, QByteArrayLiteral("ZVKOK"), TermCR, Match::Prefix, steps);
    QString outcome = engine.unmatched(wait, Outcome::NoReply);
    if (wait == RequestEngine::Matched)
        outcome = state.LinkUp() ? ActionOutcome::Success : QString();
    frame.finish(outcome);
    return outcome;
}

} // namespace zvk
