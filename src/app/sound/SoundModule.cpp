// The sound module: a SoundPlayer over QSoundEffect.

#include "app/sound/SoundPlayer.h"

#include <QSoundEffect>

namespace zvk {
namespace {

class EffectPlayer : public SoundPlayer {
public:
    void play(const QUrl& source) override {
        // The source is set only when it changes, so playing the same file again does not make the
        // effect reload it.
        if (m_effect.source() != source)
            m_effect.setSource(source);
        m_effect.play();
    }
    QUrl source() const override { return m_effect.source(); }

private:
    QSoundEffect m_effect;
};

} // namespace

class EffectModule : public QObject, public SoundModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZVK_SOUND_MODULE_IID)
    Q_INTERFACES(zvk::SoundModule)
public:
    // Each call makes a new player with its own QSoundEffect, owned by the caller.
    std::unique_ptr<SoundPlayer> createPlayer() override { return std::make_unique<EffectPlayer>(); }
};

} // namespace zvk

#include "SoundModule.moc"
