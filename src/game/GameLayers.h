// The game's physics layers: their numbers and the names it registers with a world. Every game
// folder may include this; the engine knows none of it (it keeps only its built-in layers).
#pragma once

#include "platform/core/Layers.h"

namespace Ostrel {

namespace GameLayer {
inline constexpr int Motorcycle = 8;       // motorcycle root, its body box and wheel mounts
inline constexpr int Cone = 9;             // cones on the race road
inline constexpr int Road = 10;            // race road surface, bicycle course slabs
inline constexpr int Ground = 11;          // verges, traffic ground
inline constexpr int Barrier = 12;         // barriers along the verges, the level's rails
inline constexpr int Player = 20;          // the player's bicycle
inline constexpr int Companion = 21;       // the companion's bicycle
inline constexpr int PostProcessing = 22;  // the dirt mound terrain
inline constexpr int WheelBumpStop = 26;   // wheel bump-stop spheres

// What a bicycle stands on: everything the default cast sees but the two bicycles.
inline constexpr int32_t BicycleGroundMask =
    Engine::Layer::DefaultRaycastLayers & ~Engine::Layer::maskOf(Player) & ~Engine::Layer::maskOf(Companion);
static_assert(BicycleGroundMask == ~((1 << 2) | (1 << 20) | (1 << 21)),
              "bicycles ignore layers 2, 20 and 21");

// Names the game's layers in `layers` (the level and the tyre tracks look some up by name).
// Calling it again changes nothing.
void registerLayerNames(Engine::Layers& layers);
}  // namespace GameLayer

}  // namespace Ostrel
