// The meshes the viewer has sent to the GL: shared primitives and capsules, meshes owned by one
// object (named by its DrawId, never by its address), height fields kept in step row by row, and
// the parts of loaded models. Owned meshes and height fields not used for a while are freed.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/MeshData.h"
#include "platform/render/MeshRenderer.h"

namespace Engine {

class HeightFieldCollider;

struct GpuMesh {
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei count = 0;  // indices
};

class MeshCache {
 public:
  MeshCache() = default;
  ~MeshCache();
  MeshCache(const MeshCache&) = delete;
  MeshCache& operator=(const MeshCache&) = delete;

  // The unit box, sphere, cylinder or cone (a box for any other kind).
  const GpuMesh& primitive(Primitive kind);
  // A capsule of unit diameter and this height-to-diameter ratio (scale it by the diameter).
  const GpuMesh& capsule(float diameter, float height);
  // The mesh `build()` makes for object `id` (`part` tells apart the meshes of one object), made
  // again when `version` or `vertexCount` differ from the ones it was built with.
  template <class Build>
  const GpuMesh& owned(uint64_t id, int part, unsigned version, size_t vertexCount, Build&& build) {
    Owned* o = find(id, part, version, vertexCount);
    return o ? o->mesh : store(id, part, version, vertexCount, build());
  }
  // A height field's mesh; a frame that changed some heights sends only those rows again.
  const GpuMesh& heightField(const HeightFieldCollider& h);
  // A part of a loaded model; the library never frees a model, so its address stays its own.
  const GpuMesh& model(const MeshData& part);
  // Ends a frame: frees the owned meshes and height fields no frame used for a while.
  void endFrame();

 private:
  struct Key {
    uint64_t id = 0;
    int part = 0;
    bool operator==(const Key& o) const { return id == o.id && part == o.part; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<uint64_t>()(k.id * 4 + static_cast<uint64_t>(k.part));
    }
  };
  struct Owned {
    GpuMesh mesh;
    unsigned version = 0;
    size_t vertexCount = 0;
    long lastUsed = 0;
  };
  struct HeightMesh {
    GpuMesh mesh;
    int res = 0;
    Vector3 size;
    std::vector<float> heights;  // what the buffer was built from
    long lastUsed = 0;
  };
  static constexpr size_t kFloatsPerVertex = 12;  // position, normal, colour, uv
  static constexpr long kKeepFrames = 120;        // unused this long: freed
  static void pack(const MeshData& m, std::vector<float>& out);
  static GpuMesh upload(const MeshData& m);
  static void release(GpuMesh& g);
  Owned* find(uint64_t id, int part, unsigned version, size_t vertexCount);
  const GpuMesh& store(uint64_t id, int part, unsigned version, size_t vertexCount, const MeshData& m);

  std::unordered_map<int, GpuMesh> primitives_;
  std::unordered_map<long, GpuMesh> capsules_;
  std::unordered_map<Key, Owned, KeyHash> owned_;
  std::unordered_map<uint64_t, HeightMesh> heightMeshes_;
  std::unordered_map<const MeshData*, GpuMesh> modelMeshes_;
  std::vector<float> scratch_;
  long frame_ = 0;
};

}  // namespace Engine
