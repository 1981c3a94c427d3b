// What a person sees and hears of `ostrel play`: the road dressed as in the race, every
// motorcycle with its sound, smoke and posed rider, the follow camera behind the player, and
// the player's HUD: the countdown (large, with a beep per second and a higher one at GO), place
// and the gaps in seconds to the riders ahead and behind, lap k / N, lap time, best lap, a
// speedometer, a minimap with every motorcycle's dot, a finish banner, "new best lap", and at
// the end the results screen with Restart (the same grid) and Quit. The telemetry bars of the
// race view are hidden unless the collider view (--debug-view / F3) is on. A free ride (the
// referee's laps 0) shows "FREE RIDE" in place of the place, no gaps, "LAP k" with no lap count,
// and never a countdown or the results.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Component.h"
#include "platform/core/World.h"
#include "scenes/PlayScene.h"

namespace Engine {
class AudioSource;
class GameObject;
class RectTransform;
class Text;
}  // namespace Engine

namespace Ostrel::Scenes {

class CameraModes;

class PlayHud : public Engine::Component {
 public:
  RaceReferee* referee = nullptr;
  PlayerMotorcycle* player = nullptr;
  int entrant = 0;  // the player's entrant index
  Engine::Text* countdown = nullptr;
  Engine::Text* place = nullptr;
  Engine::Text* gaps = nullptr;
  Engine::Text* lap = nullptr;
  Engine::Text* best = nullptr;
  Engine::Text* speed = nullptr;
  Engine::Text* banner = nullptr;
  Engine::GameObject* telemetry = nullptr;  // shown with the collider view
  Engine::GameObject* racePanel = nullptr;  // place, gaps, lap: hidden under the results
  bool telemetryShown = false;
  // The minimap: a dot per entrant (entrant order), placed in `mapBox` each frame.
  Engine::RectTransform* mapBox = nullptr;
  std::vector<Engine::RectTransform*> dots;
  Engine::Vector3 mapMin, mapMax;  // the road's extent in x and z
  // The results screen and its texts, one per column.
  Engine::GameObject* results = nullptr;
  std::vector<Engine::Text*> columns;
  Engine::RectTransform* playerRow = nullptr;
  Engine::Text* records = nullptr;
  // What the end of a race adds to the results screen (the records), asked once per race.
  std::function<std::string()> onRaceEnd;
  Engine::AudioSource* beeper = nullptr;
  std::shared_ptr<const Engine::AudioClip> beep, goBeep;
  float bannerSeconds = 4;  // game time the finish banner and "new best lap" stay

  void Update() override;
  OSTREL_CLONEABLE(PlayHud)

 private:
  void showResults();
  int shownCount_ = -1;
  bool resultsShown_ = false;
  double bannerUntil_ = -1;
  std::string bannerText_;
  int lapsSeen_ = 0;
  bool finishSeen_ = false;
};

struct PlayWatch {
  PlayHud* hud = nullptr;
  CameraModes* cameraModes = nullptr;
};

// Dresses the scene and builds the HUD; `policy` names who rides the riders (empty: no line for
// it), `telemetry` starts with the bars shown, `onRaceEnd` gives the records line of a finished
// race and `onRestart` puts the field back on the grid (the results screen's Restart).
PlayWatch WatchPlay(Engine::World& world, PlayScene& scene, const std::string& policy, bool telemetry,
                    std::function<std::string()> onRaceEnd, std::function<void()> onRestart);

// "1st", "2nd", "3rd", "4th" ... "11th", "21st".
std::string Ordinal(int n);

}  // namespace Ostrel::Scenes
