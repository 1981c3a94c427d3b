// The player bicycle's own sounds, read from its controller and body every rendered frame: the
// freewheel's ticking with the chain and the wind, both rising with speed; a thud when it lands
// after being in the air; a whoosh when a boost pad adds to its pedalling; a crash when it falls
// into a fail zone (the level then freezes its body). It only reads: nothing in the level
// depends on it, and its clips are made from seeds of their own, never from the world's random
// numbers, so a run with it is the same run as without.
#pragma once

#include "platform/core/Component.h"
#include "scenes/BicycleLevelScene.h"

namespace Engine {
class AudioSource;
class BicycleController;
class Rigidbody;
}  // namespace Engine

namespace Ostrel::Scenes {

class BikeSound : public Engine::Component {
 public:
  Engine::AudioSource* freewheel = nullptr;  // loop: ticks and chain, faster with speed
  Engine::AudioSource* wind = nullptr;       // loop
  Engine::AudioSource* thud = nullptr;       // one-shots: landing
  Engine::AudioSource* whoosh = nullptr;     // one-shots: boost
  Engine::AudioSource* crash = nullptr;      // one-shots: falling off
  float fullSpeed = 12;                      // m/s at which the loops reach full volume
  float minFall = 0.7f;                      // m/s of falling speed below which a landing is a bump

  void Update() override;
  OSTREL_CLONEABLE(BikeSound)

 private:
  bool seen_ = false;  // the state below was read once
  bool grounded_ = false, frozen_ = false;
  float power_ = 0;
  float fall_ = 0;  // fastest downward speed since leaving the ground
};

// Gives `bicycle` (with its BicycleController and Rigidbody) the sounds, on child objects.
BikeSound& AddBikeSound(Engine::World& world, Engine::GameObject& bicycle);
// The level extension that adds them to the player bicycle of every load of the level.
LevelExtension BikeSoundExtension();

}  // namespace Ostrel::Scenes
