// Physics layer names and tags of a world. Layer numbers are 0..31; a layer mask is the 32-bit
// set of layer numbers, bit 31 included (as a negative int32). The engine names only its
// built-in layers; a game names its own with setLayerName when it builds a scene.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

namespace Layer {
inline constexpr int Default = 0;
inline constexpr int IgnoreRaycast = 2;

inline constexpr int32_t maskOf(int layer) { return static_cast<int32_t>(1u << layer); }
// Every layer but "Ignore Raycast": what a cast tests unless told otherwise.
inline constexpr int32_t DefaultRaycastLayers = ~maskOf(IgnoreRaycast);
inline constexpr int32_t AllLayers = -1;
inline constexpr bool inMask(int layer, int32_t mask) { return (static_cast<uint32_t>(mask) >> layer) & 1u; }
}  // namespace Layer

class Layers {
 public:
  Layers();
  // -1 when the name is unknown.
  int nameToLayer(std::string_view name) const;
  const std::string& layerToName(int layer) const;
  // Mask of the named layers; unknown names add nothing.
  int32_t getMask(std::initializer_list<std::string_view> names) const;
  void setLayerName(int layer, std::string name);

  bool isTag(std::string_view tag) const;
  void addTag(std::string tag);

 private:
  std::array<std::string, 32> names_;
  std::vector<std::string> tags_;
};

}  // namespace Engine
