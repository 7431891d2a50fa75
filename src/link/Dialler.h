#pragma once
// What the connect operation needs from a modem on the serial port. The modem layer implements it;
// the connection control knows nothing else of modems.

#include <QByteArray>
#include <QString>

namespace zvk {

class Dialler {
public:
    struct Result {
        bool connected = false;
        QString outcome; // the message when the call did not connect
    };
    virtual ~Dialler() = default;
    virtual Result dial(const QByteArray& number) = 0;
    // The controller stayed silent on a connected call: back to command mode, hang up.
    virtual void hangUpAfterSilence() = 0;
};

} // namespace zvk
