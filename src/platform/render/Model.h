// A model read from a glTF 2.0 file (.glb or .gltf): its named nodes with their meshes, in the
// game's axes (glTF's right-handed space is mirrored in x on the way in). No GL here: the viewer
// uploads what this gives it, and tests can read models headless.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/MeshData.h"

namespace Engine {

// A model file that cannot be read or is not what the game can draw; the text names the file.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Model {
  struct Node {
    std::string name;
    int parent = -1;    // index into nodes, or -1
    Matrix4x4 local;    // relative to the parent
    Matrix4x4 toModel;  // from this node to the model's space
    // The node's triangles with their materials' colours per vertex, split in two: `fixed`
    // keeps its colours, `paint` (materials named "Paint") takes the showing object's colour.
    MeshData fixed, paint;
    float radius = 0;  // of the node's own triangles around its origin, m
  };
  std::string source;
  std::vector<Node> nodes;
  float radius = 0;  // of every node's triangles around the model's origin, m

  // Index of the first node of that name, or -1.
  int find(const std::string& name) const;
  size_t triangleCount() const;
};

// Reads a model file, binary or text glTF by its first bytes (not its name); throws ModelError
// naming the file and the problem (missing file, too large, bad glTF, JSON nested too deep, an
// accessor or index out of range, a primitive that is not triangles).
Model LoadModel(const std::string& path);

// The most a model may hold: its file (checked before it is parsed) with the files it names (a
// .gltf's buffers and images). The shipped models are under 100 KB, and an export from a
// modelling tool with its textures inside stays within tens of MB; the cap keeps a hostile file
// from costing gigabytes and seconds before it is refused.
constexpr std::uintmax_t kMaxModelBytes = std::uintmax_t{64} << 20;
// The deepest nesting of a model's JSON: glTF's members with their extensions reach about ten
// levels and an exporter's extras a few more; tinygltf reads extras and extensions recursively
// and ran out of an 8 MB stack at about 15,000 levels (a smaller stack gives out sooner).
constexpr int kMaxModelJsonDepth = 64;

// The file behind a model name: "models/<name>.glb" in the data folder (Engine::Assets). A name
// ending in .glb/.gltf is taken as a path.
std::string ModelPath(const std::string& name);

// Loads each model once; a model that fails is remembered as failed (with its error), so a
// scene that names a broken file reports it once and draws its fallback.
class ModelLibrary {
 public:
  // The model, or nullptr with `error` set (only on the first failure of that name).
  const Model* get(const std::string& name, std::string* error = nullptr);

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Model>> models_;  // null entry: failed before
};

}  // namespace Engine
