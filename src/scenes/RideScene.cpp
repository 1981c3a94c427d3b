/*
 * Builds a free ride for one motorcycle by giving BuildPlayScene fixed options, then copies its
 * scene into the base part and repeats player as rider.
 */
#include "scenes/RideScene.h"

namespace Ostrel::Scenes {

RideScene BuildRideScene(Engine::World& world, const RaceSettings& settings, const std::string& roadFile) {
  PlayOptions o;
  o.riders = 1;
  o.cones = false;
  o.freeRide = true;
  o.roadFile = roadFile;
  RideScene scene;
  static_cast<PlayScene&>(scene) = BuildPlayScene(world, settings, o);
  scene.rider = scene.player;
  return scene;
}

}  // namespace Ostrel::Scenes
