// The peer's layout taken from a built race world: the same road surface, verges, barriers,
// cones and start places, so both programs ride the same road file.
#pragma once

#include "PeerWorld.h"
#include "scenes/RaceScene.h"

namespace Peer {

// `world` must have run its first frame (cones laid out, riders placed).
Layout LayoutOf(Engine::World& world, const Ostrel::Scenes::RaceScene& scene);

}  // namespace Peer
