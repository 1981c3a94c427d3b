// The boot scene (build index 0): the persistent menu manager with its three screens (main
// menu, continue screen, failed screen) drawn as UI canvases, and the SDK manager.
#pragma once

#include "platform/core/World.h"

namespace Ostrel::Scenes {

inline constexpr int kBootScene = 0;

void BuildBootScene(Engine::World& world);

}  // namespace Ostrel::Scenes
