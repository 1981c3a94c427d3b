/*
 * Start() selects the camera, and LateUpdate() then places it each frame from the target's pose
 * and the camera's own last pose, so the lag lives in the camera's transform and not in a field
 * here.
 */
#include "level/camSwitcher.h"

#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"

using Engine::Quaternion;
using Engine::require;
using Engine::Vector3;
using Engine::Mathf::lerp;
using Engine::Mathf::lerpAngle;

void camSwitcher::Start() {
  require(backCamera, "backCamera").setEnabled(true);
  require(aroundCamera, "aroundCamera").setEnabled(false);
  currentCamera_ = backCamera;
  if (auto* rb = getComponent<Engine::Rigidbody>()) rb->setFreezeRotation(true);
  currentTargetAngle_ = require(cameraTarget, "cameraTarget").eulerAngles().z;
}

void camSwitcher::LateUpdate() {
  Engine::Camera& back = require(backCamera, "backCamera");
  Engine::Camera& around = require(aroundCamera, "aroundCamera");
  back.setEnabled(true);
  back.gameObject().setActive(true);
  around.setEnabled(false);
  around.gameObject().setActive(false);
  currentCamera_ = &back;

  const float dt = world().time().deltaTime();
  // A reference into the camera, so the changes apply directly: 100 drops to 85 at once, then
  // eases by 10 degrees a second.
  float& fov = back.fieldOfView;
  if (fov > 85) fov = 85;
  if (fov < 50) fov = 50;
  if (fov < 60) fov += 10 * dt;
  if (fov > 60) fov -= 10 * dt;

  Engine::Transform& target = require(cameraTarget, "cameraTarget");
  Engine::Transform& cam = back.transform();
  const float wantedYaw = target.eulerAngles().y;
  const float wantedHeight = target.position().y + height_;
  // Closes a share of the remaining gap: at a dt of 0.02, 6% of the turn and 4% of the height.
  const float yaw = lerpAngle(cam.eulerAngles().y, wantedYaw, 3 * dt);
  const float h = lerp(cam.position().y, wantedHeight, 2 * dt);

  Vector3 p = target.position() - Quaternion::euler(0, yaw, 0) * Vector3::forward() * dist_;
  p.y = h;
  cam.setPosition(p);

  const float z = target.eulerAngles().z;
  // A roll past 180 is a lean the other way: 30 gives 3, 330 gives -3.
  if (z > 0 && z < 180)
    currentTargetAngle_ = z / 10;
  else if (z > 180)
    currentTargetAngle_ = (360 - z) / -10;
  cam.setRotation(Quaternion::euler(10 * height_, yaw, currentTargetAngle_));
}
