// A sound player on a game object: one clip (looping or not) at a volume and pitch, plus any
// number of one-shots on top. The values and play positions are kept here whatever the output
// device, so a run with no sound card reads exactly what the game set; an OpenAL output mirrors
// each source with a source of its own.
#pragma once

#include <memory>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Component.h"

namespace Engine {

class AudioSource : public Component {
 public:
  std::shared_ptr<const AudioClip> clip;
  bool loop = false;
  bool playOnAwake = false;
  // 0 plays the same everywhere; 1 fades with the distance to the listener beyond minDistance
  // and is heard from its side of the listener.
  float spatialBlend = 0;
  float minDistance = 1;
  // Keeps playing while the game is paused (menu sounds).
  bool ignorePause = false;
  // The gain heard is volume() raised to this power: 1 is linear; above 1 a source at full
  // volume sounds as before and low volumes fall away faster (a noise that should be heard
  // only near its top, not at every light touch of what drives it).
  float volumeCurve = 1;
  // volume() × scale (capped at 1) through the curve: the gain an output plays.
  float heardGain(float scale = 1.0f) const;

  // Volume is kept in [0, 1]: louder requests are capped.
  float volume() const { return volume_; }
  void setVolume(float v);
  // Playback speed and so pitch; 1 is the clip as made. Kept in [0, 3].
  float pitch() const { return pitch_; }
  void setPitch(float p);

  void play();  // from the start of the clip
  void stop();  // the clip and every one-shot
  void pause() { paused_ = true; }
  void unPause() { paused_ = false; }
  bool isPlaying() const { return playing_ && !paused_; }
  // Seconds into the clip.
  float time() const;

  // Plays `c` once over whatever the source is doing, at volume() × volumeScale.
  void playOneShot(std::shared_ptr<const AudioClip> c, float volumeScale = 1.0f);
  // One-shots still sounding, and every one-shot started since creation (for checks).
  struct OneShot {
    std::shared_ptr<const AudioClip> clip;
    float volumeScale;
    double cursor;
    int id;  // its place among every one-shot of the source, from 1
  };
  const std::vector<OneShot>& oneShots() const { return oneShots_; }
  int oneShotCount() const { return oneShotCount_; }
  float lastOneShotScale() const { return lastOneShotScale_; }
  // Raised by every play() and stop(), so an output sees a restart of the clip.
  unsigned playGeneration() const { return generation_; }
  bool playingClip() const { return playing_; }
  bool pausedByCode() const { return paused_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  AudioSource() = default;
  AudioSource(const AudioSource& o);
  OSTREL_CLONEABLE(AudioSource)

 private:
  friend class AudioSystem;
  float volume_ = 1;
  float pitch_ = 1;
  bool playing_ = false;
  bool paused_ = false;
  double cursor_ = 0;  // clip samples
  std::vector<OneShot> oneShots_;
  int oneShotCount_ = 0;
  float lastOneShotScale_ = 0;
  bool registered_ = false;
  unsigned generation_ = 0;
};

// Where sound is heard from (the camera). Without one every source plays as if close by.
class AudioListener : public Component {
 public:
  OSTREL_CLONEABLE(AudioListener)
};

}  // namespace Engine
