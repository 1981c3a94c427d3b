// What the windowed race and ride add to a race world so a person can watch it: colours for the
// road, verges, barriers and cones; each motorcycle's sounds, tyre smoke, posed rider and paint;
// a follow camera that hears the sound; and the HUD of the followed rider.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/World.h"
#include "race/agents/MotorcycleAgent.h"
#include "race/track/RoadObject.h"

namespace Engine {
class Canvas;
}

namespace Ostrel {
class FX;
class FollowCam;
class UIPanel;
}  // namespace Ostrel

namespace Ostrel::Scenes {

class CameraModes;
class RaceHudPanel;

// The rider sounds, made once at start-up (no sound files are shipped).
struct RiderClips {
  std::shared_ptr<const Engine::AudioClip> engineLow, engineHigh, skid, brake, thud;
  static RiderClips Make();
};

// Gives the road's surface, verges, barriers and cone template their look.
void DressRoad(Engine::World& world, const RoadObject& road);

// Adds an "FX" object to the motorcycle with its six sound sources, tyre smoke under it, and
// posed rider bones; `index` picks the paint and shirt.
FX& DressMotorcycle(Engine::World& world, MotorcycleAgentBasic& agent, const RiderClips& clips);

// A camera with a follow leash on `target`, and the sound's listener. It starts behind the
// target's heading as the target stands at the first frame (riders take their start pose then).
FollowCam& BuildFollowCamera(Engine::World& world, Engine::Transform* target);

// The HUD: a panel at the lower left with the label column and seven bars, each in a container
// 200 units wide. Centred bars: steering, angle, deviation.
struct RiderHud {
  Engine::Canvas* canvas = nullptr;
  UIPanel* panel = nullptr;
};
RiderHud BuildRiderHud(Engine::World& world, MotorcycleAgent* agent);

// Points the camera and the HUD at another rider (the HUD's agent and body change together).
void FollowRider(FollowCam& cam, UIPanel& panel, MotorcycleAgent& agent);

// Everything above for a field of riders, watching `riders[first]`, plus the race panel (lap, best
// lap, place, name and `policy`) and the camera modes. `nextRider` is the per-frame step that
// moves to the next rider when Tab is pressed.
struct RiderWatch {
  FollowCam* camera = nullptr;
  CameraModes* cameraModes = nullptr;
  RiderHud hud;
  RaceHudPanel* race = nullptr;
  std::vector<FX*> effects;
  std::function<void(Engine::World&)> nextRider;
};
RiderWatch WatchRiders(Engine::World& world, const RoadObject& road,
                       const std::vector<MotorcycleAgent*>& riders, const std::string& policy = "",
                       size_t first = 0);

}  // namespace Ostrel::Scenes
