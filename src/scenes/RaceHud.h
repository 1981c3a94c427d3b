// The race panel beside the telemetry HUD: lap and lap time, best lap, the watched rider's place
// in the ranker's order, its name and the policy driving it, and a short message when an
// episode end puts it back on the road. It shows whichever rider the telemetry panel shows, so
// switching riders moves both.
#pragma once

#include <string>

#include "platform/core/Component.h"
#include "platform/core/World.h"

namespace Engine {
class Text;
}

namespace Ostrel {
class MotorcycleAgent;
class UIPanel;
}  // namespace Ostrel

namespace Ostrel::Scenes {

class RaceHudPanel : public Engine::Component {
 public:
  UIPanel* telemetry = nullptr;  // whose agent is the watched rider
  std::string policy;            // who drives the riders, as the summary names it
  Engine::Text* lap = nullptr;
  Engine::Text* best = nullptr;
  Engine::Text* position = nullptr;
  Engine::Text* name = nullptr;
  Engine::Text* driver = nullptr;
  Engine::Text* message = nullptr;
  float messageSeconds = 3;  // how long the back-on-track message stays (game time)

  void Update() override;
  OSTREL_CLONEABLE(RaceHudPanel)
};

// "1:02.3"; "-:--.-" for a negative time.
std::string FormatLapTime(double seconds);
// The text shown when an episode end put the rider back, by its cause.
std::string BackOnTrackMessage(int cause);

// Adds the panel at the upper left of the HUD canvas and a lap timer to every rider.
RaceHudPanel& BuildRaceHud(Engine::World& world, Engine::Transform& canvas, UIPanel& telemetry,
                           const std::string& policy);

}  // namespace Ostrel::Scenes
