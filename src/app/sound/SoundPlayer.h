#pragma once
// The end-of-write sound lives in a module of its own (zvk35sound, beside the executable), loaded the
// first time a sound is played: linking Qt Multimedia would map it and the whole audio stack (pulse,
// sndfile and its codecs) into every start of the tool, for a sound most sessions never play.

#include <QObject>
#include <QUrl>
#include <memory>

namespace zvk {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing the file and returns at once; without an audio device nothing is heard.
    virtual void play(const QUrl& source) = 0;
    // The file last given to play().
    virtual QUrl source() const = 0;
};

// The module's root object.
class SoundModule {
public:
    virtual ~SoundModule() = default;
    virtual std::unique_ptr<SoundPlayer> createPlayer() = 0;
};

} // namespace zvk

#define ZVK_SOUND_MODULE_IID "org.zvk35.SoundModule/1.0"
Q_DECLARE_INTERFACE(zvk::SoundModule, ZVK_SOUND_MODULE_IID)
