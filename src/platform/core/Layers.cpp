/*
 * Holds the names of the 32 layers and the list of tags, and turns names into layer numbers and
 * masks. Unknown names and numbers out of range are ignored or get a neutral answer, without an
 * error.
 */
#include "platform/core/Layers.h"

#include <algorithm>

namespace Engine {

Layers::Layers() {
  names_[Layer::Default] = "Default";
  names_[1] = "TransparentFX";
  names_[Layer::IgnoreRaycast] = "Ignore Raycast";
  names_[4] = "Water";
  names_[5] = "UI";
  tags_ = {"Untagged", "Player", "Companion", "MainCamera", "Respawn", "Finish", "EditorOnly"};
}

int Layers::nameToLayer(std::string_view name) const {
  // If two layers share a name, the lowest number wins.
  for (int i = 0; i < 32; ++i)
    if (!names_[i].empty() && names_[i] == name) return i;
  return -1;
}

const std::string& Layers::layerToName(int layer) const {
  // Static, so the returned reference outlives the call.
  static const std::string empty;
  return layer >= 0 && layer < 32 ? names_[layer] : empty;
}

int32_t Layers::getMask(std::initializer_list<std::string_view> names) const {
  uint32_t m = 0;
  for (auto n : names) {
    int l = nameToLayer(n);
    // The unsigned shift keeps bit 31 well defined. "Default" and "Water" give 1 + 16 = 17.
    if (l >= 0) m |= 1u << l;
  }
  return static_cast<int32_t>(m);
}

void Layers::setLayerName(int layer, std::string name) {
  if (layer >= 0 && layer < 32) names_[layer] = std::move(name);
}

bool Layers::isTag(std::string_view tag) const {
  return std::find(tags_.begin(), tags_.end(), tag) != tags_.end();
}

void Layers::addTag(std::string tag) {
  if (!isTag(tag)) tags_.push_back(std::move(tag));
}

}  // namespace Engine
