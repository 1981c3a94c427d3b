/*
 * Enters the layer names that nameToLayer later turns back into numbers; the strings must match
 * the lookups exactly, such as "Player" and "Companion" in the triggers.
 */
#include "game/GameLayers.h"

namespace Ostrel::GameLayer {

void registerLayerNames(Engine::Layers& layers) {
  layers.setLayerName(Motorcycle, "Motorcycle");
  layers.setLayerName(Cone, "Cone");
  layers.setLayerName(Road, "Road");
  layers.setLayerName(Ground, "Ground");
  layers.setLayerName(Barrier, "Barrier");
  layers.setLayerName(Player, "Player");
  layers.setLayerName(Companion, "Companion");
  layers.setLayerName(PostProcessing, "PostProcessing");
  layers.setLayerName(WheelBumpStop, "WheelBumpStop");
}

}  // namespace Ostrel::GameLayer
