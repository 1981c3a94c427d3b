/*
 * Start registers the manager, arranges the bot, bounds and camera for the mode, and freezes the
 * player's body. StartGame undoes the freeze; it is reached from the Insert key here and from
 * Ui_Manager's start button and delayed restart.
 */
#include "level/GameManager.h"

#include <cstdio>

#include "level/CameraController.h"
#include "level/LevelTrace.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/physics/Rigidbody.h"

using Engine::require;

GameManager* GameManager::instance = nullptr;

void GameManager::Start() {
  instance = this;
  if (isBuildMode) {
    require(bot, "bot").setActive(false);
    // CameraController registers itself in its own Start, so that must have run before this one.
    require(CameraController::instance, "CameraController.instance").EnableCompanionCam();
    for (size_t i = 0; i < Rbounds.size(); ++i) require(Rbounds[i], "Rbounds element").setActive(false);
  } else {
    require(bot, "bot").setActive(true);
    require(CameraController::instance, "CameraController.instance").EnablePlayerCam();
    for (size_t i = 0; i < Rbounds.size(); ++i) require(Rbounds[i], "Rbounds element").setActive(true);
  }
  require(tyreSmoke, "tyreSmoke").setActive(false);
  // A kinematic body ignores gravity and forces, so the bicycle holds its place until StartGame.
  require(playerRb, "playerRb").setIsKinematic(true);
}

void GameManager::Update() {
  if (isBuildMode) {
    const Engine::Quaternion q = require(playerRb, "playerRb").transform().rotation();
    // Components of a unit quaternion print in at most 8 characters, such as -0.70711, so a line
    // needs about 40 of the 96 bytes.
    char line[96];
    std::snprintf(line, sizeof line, "(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w);
    world().log().info(line);
  }
  if (world().input().getKeyDown(Engine::Key::Insert)) StartGame();
}

void GameManager::StartGame() {
  LevelTrace::note(world(), "StartGame");
  require(tyreSmoke, "tyreSmoke").setActive(true);
  require(playerRb, "playerRb").setIsKinematic(false);
}

void GameManager::OnDestroy() {
  // During a reload the next level's manager may already be registered, and it must stay so.
  if (instance == this) instance = nullptr;
}

GameManager::~GameManager() {
  if (instance == this) instance = nullptr;
}
