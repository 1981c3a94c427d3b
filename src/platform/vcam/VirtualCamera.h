// Virtual cameras: each proposes a pose (here, following a target from behind with damping);
// of all enabled ones on active objects the one of highest priority is live, and the
// CameraBrain on the rendered camera takes its pose and field of view after every other
// per-frame step. Equal priorities: the one created first wins, so the choice is stable.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace Engine {

class Camera;

class VirtualCamera : public Component {
 public:
  Transform* follow = nullptr;           // what the camera trails; none: it stays where it is
  Transform* lookAt = nullptr;           // what it aims at; none: the follow target
  Vector3 followOffset{0, 3.0f, -7.0f};  // in the target's heading frame (yaw only), metres
  Vector3 lookOffset{0, 1.0f, 0};        // added to the look-at point, world metres
  float damping = 4.0f;                  // 1/s; 0 snaps
  float fieldOfView = 60.0f;

  int priority() const { return priority_; }
  void setPriority(int p) { priority_ = p; }

  // Moves this camera's own transform towards its wanted pose; `snap` jumps there.
  void updatePose(float dt, bool snap);
  OSTREL_CLONEABLE(VirtualCamera)

 private:
  int priority_ = 10;
  bool placed_ = false;
};

class CameraBrain : public Component {
 public:
  // The live virtual camera of the last frame, or none.
  VirtualCamera* liveCamera() const { return live_; }
  // The live camera now (highest priority), without moving anything.
  VirtualCamera* pickLive() const;
  void LateUpdate() override;
  OSTREL_CLONEABLE(CameraBrain)

 private:
  VirtualCamera* live_ = nullptr;
};

}  // namespace Engine
