/*
 * Start registers the chooser, and the two methods then swap priorities 11 and 10 between the
 * cameras, the higher one being live. Both values are set on each call, so the methods can be
 * called in any order or repeatedly.
 */
#include "level/CameraController.h"

#include "platform/core/ConfigError.h"
#include "platform/vcam/VirtualCamera.h"

using Engine::require;

CameraController* CameraController::instance = nullptr;

void CameraController::Start() { instance = this; }

void CameraController::EnablePlayerCam() {
  require(playerFollowCam, "playerFollowCam").setPriority(11);
  require(companionFollowCam, "companionFollowCam").setPriority(10);
}

void CameraController::EnableCompanionCam() {
  require(playerFollowCam, "playerFollowCam").setPriority(10);
  require(companionFollowCam, "companionFollowCam").setPriority(11);
}

void CameraController::OnDestroy() {
  // A chooser that has been replaced must not clear its successor's registration.
  if (instance == this) instance = nullptr;
}

CameraController::~CameraController() {
  if (instance == this) instance = nullptr;
}
