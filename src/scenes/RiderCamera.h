// The camera choices of the race view and the ride: the follow camera (the default, left as it
// is), a chase camera that swings in behind the rider's heading with a little lag, and a
// trackside camera that waits beside the road ahead of the rider and watches it go by. A key
// cycles them. The two added modes never put the camera inside geometry: a sphere is cast from
// the rider to the wanted place and the camera stops short of what it meets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/GameLayers.h"
#include "platform/core/Component.h"
#include "platform/core/Input.h"
#include "platform/core/Math.h"

namespace Ostrel {
class FollowCam;
}

namespace Ostrel::Scenes {

class CameraModes : public Engine::Component {
 public:
  enum class Mode { Follow, Chase, Trackside, Count };

  FollowCam* follow = nullptr;  // on the same object; its target is the one watched
  Engine::Key switchKey = Engine::Key::F2;

  // Chase camera: metres behind and above the rider, the height looked at, and how fast (1/s)
  // its heading and distance catch up.
  float chaseDistance = 6.5f;
  float chaseHeight = 2.4f;
  float lookHeight = 1.0f;
  float chaseLag = 4.0f;
  // Trackside camera: frames ahead of the rider where it waits, metres beside the road's edge
  // and above it; it moves on once the rider is this far past it.
  int tracksideLead = 40;
  float tracksideAside = 5.0f;
  float tracksideHeight = 3.0f;
  float tracksidePassed = 25.0f;
  // The camera's own size, and what it may not enter: everything but motorcycles (the watched
  // one sits at the cast's start), wheel bump stops and triggers.
  float radius = 0.35f;
  int32_t geometryMask = ~(Engine::Layer::maskOf(Ostrel::GameLayer::Motorcycle) |
                           Engine::Layer::maskOf(Ostrel::GameLayer::WheelBumpStop) |
                           Engine::Layer::maskOf(Engine::Layer::IgnoreRaycast));

  Mode mode() const { return mode_; }
  void setMode(Mode m);
  static const char* ModeName(Mode m);
  // Every mode's name, in the order the key cycles them; and the mode of a name among them.
  static std::vector<std::string> ModeNames();
  static Mode ModeNamed(const std::string& name);

  // The nearest place to `wanted` on the line from `from` that a sphere of `radius` reaches
  // without entering geometry.
  Engine::Vector3 clearPlace(const Engine::Vector3& from, const Engine::Vector3& wanted) const;

  void Update() override;
  void LateUpdate() override;
  OSTREL_CLONEABLE(CameraModes)

 private:
  void chase(const Engine::Transform& target, float dt);
  void trackside(const Engine::Transform& target);
  void lookAt(const Engine::Vector3& point);
  Mode mode_ = Mode::Follow;
  float yaw_ = 0;
  float distance_ = 0;
  bool fresh_ = true;  // the next chase frame starts behind the rider at once
  bool haveSpot_ = false;
  Engine::Vector3 spot_;
  Engine::Vector3 spotForward_;
  int spotSide_ = 1;
};

}  // namespace Ostrel::Scenes
