// The bicycle level (build index 1): a course of three straights joined by two bends, with a
// start area, boost pads, two jump ramps with the companion's jump splines, drift zones at the
// bends, a finish zone and fail zones below; the player and companion bicycles with their
// input records and readers; the follow cameras, the chase camera and the level managers.
//
// The builder runs one function per area (see BicycleLevelScene.cpp). Other systems add to the
// level through extensions: they run after every area is built and before the navigation mesh
// is made, and may add walkable ground to it.
#pragma once

#include <functional>
#include <vector>

#include "level/Ui_Manager.h"
#include "platform/core/World.h"
#include "scenes/BikeSettings.h"

namespace Ostrel::Scenes {

// The menu manager loads the level by this index; it is defined there.
inline constexpr int kBicycleLevelScene = Ui_Manager::kLevelScene;

struct BicycleLevel {
  Engine::GameObject* player = nullptr;     // "PlayerBicycle", tag and layer "Player"
  Engine::GameObject* companion = nullptr;  // "CompanionBicycle", tag and layer "Companion"
  Engine::GameObject* companionGoal = nullptr;
  std::vector<Engine::GameObject*> boostPads, jumpZones, driftZones, failZones;
  Engine::GameObject* finishZone = nullptr;
  // The course's centre line from the start to past the finish (ground level).
  std::vector<Engine::Vector3> centreLine;
  // Ground the companion may ride on (world space); the navigation mesh is built from it.
  std::vector<Engine::Vector3> walkVertices;
  std::vector<int> walkTriangles;
  // Adds the top face of an axis-aligned box to the walkable ground.
  void addWalkableTop(const Engine::Vector3& centre, const Engine::Vector3& size);
};

using LevelExtension = std::function<void(Engine::World&, BicycleLevel&)>;

// Builds the level into `world` (which is mid scene load, or empty in tests).
BicycleLevel BuildBicycleLevelScene(Engine::World& world, const BikeSettings& settings,
                                    const std::vector<LevelExtension>& extensions = {});

// Registers the boot scene (0) and the level scene (1), applies the SDK settings and asks for
// the boot scene: the next frame builds it and the level follows.
void RegisterBikeScenes(Engine::World& world, const BikeSettings& settings,
                        std::vector<LevelExtension> extensions = {});

}  // namespace Ostrel::Scenes
