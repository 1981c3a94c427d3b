/*
 * Turns CPU meshes into GL buffers on first request and hands out references to the cached result.
 * Each kind of mesh has its own map and key, and the lookups that can expire stamp the entry with
 * the current frame number. endFrame() compares those stamps with the frame counter, frees stale
 * entries and advances the counter, so it belongs after the last use of a frame's meshes. A GL
 * context must be current for uploads and for the destructor.
 */
#include "viewer/MeshCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physics/Colliders.h"

namespace Engine {

MeshCache::~MeshCache() {
  for (auto& [k, g] : primitives_) release(g);
  for (auto& [k, g] : capsules_) release(g);
  for (auto& [k, o] : owned_) release(o.mesh);
  for (auto& [k, g] : modelMeshes_) release(g);
  for (auto& [k, e] : heightMeshes_) release(e.mesh);
}

void MeshCache::pack(const MeshData& m, std::vector<float>& v) {
  v.clear();
  v.reserve(m.positions.size() * kFloatsPerVertex);
  // Texture coordinates count only when there are exactly two floats per vertex; otherwise each
  // vertex gets 0, 0. Missing normals point up and missing colours are white, so short arrays are
  // not read past their end.
  const bool uv = m.uvs.size() == 2 * m.positions.size();
  for (size_t i = 0; i < m.positions.size(); ++i) {
    const Vector3& p = m.positions[i];
    const Vector3 n = i < m.normals.size() ? m.normals[i] : Vector3::up();
    const Color c = i < m.colors.size() ? m.colors[i] : Color::white();
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, c.r, c.g, c.b, c.a, uv ? m.uvs[2 * i] : 0.0f,
                       uv ? m.uvs[2 * i + 1] : 0.0f});
  }
}

GpuMesh MeshCache::upload(const MeshData& m) {
  GpuMesh g;
  std::vector<float> v;
  pack(m, v);
  glGenVertexArrays(1, &g.vao);
  glGenBuffers(1, &g.vbo);
  glGenBuffers(1, &g.ebo);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
  // The index buffer binding is stored in the vertex array, so this has to happen while g.vao is
  // bound. Drawing then needs just the vertex array.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * sizeof(uint32_t)),
               m.indices.data(), GL_STATIC_DRAW);
  const GLsizei stride = kFloatsPerVertex * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(10 * sizeof(float)));
  glBindVertexArray(0);
  g.count = static_cast<GLsizei>(m.indices.size());
  return g;
}

void MeshCache::release(GpuMesh& g) {
  if (g.vao) glDeleteVertexArrays(1, &g.vao);
  if (g.vbo) glDeleteBuffers(1, &g.vbo);
  if (g.ebo) glDeleteBuffers(1, &g.ebo);
  // Zeroed names make a second release harmless and let heightField() see that there is no mesh.
  g = {};
}

const GpuMesh& MeshCache::primitive(Primitive kind) {
  const int key = static_cast<int>(kind);
  auto it = primitives_.find(key);
  if (it != primitives_.end()) return it->second;
  MeshData m;
  switch (kind) {
    case Primitive::Sphere:
      m = MeshData::sphere();
      break;
    case Primitive::Cylinder:
      m = MeshData::cylinder();
      break;
    case Primitive::Cone:
      m = MeshData::cone();
      break;
    default:
      m = MeshData::box();
      break;
  }
  return primitives_[key] = upload(m);
}

const GpuMesh& MeshCache::capsule(float diameter, float height) {
  // Capsules differ only in their height-to-diameter ratio once scaled by the diameter.
  const float ratio = diameter > 0 ? height / diameter : 1;
  // Ratios are rounded to steps of 0.05 so that nearly equal capsules share a mesh: diameter 0.5
  // and height 1.23 give 2.46, key 49, and a mesh of ratio 2.45. The lower clamp stands for a
  // capsule no taller than it is wide.
  const long key = std::lround(std::clamp(ratio, 1.0f, 100.0f) * 20);
  auto it = capsules_.find(key);
  if (it != capsules_.end()) return it->second;
  return capsules_[key] = upload(MeshData::capsule(1, static_cast<float>(key) / 20));
}

// Returns null for an unknown entry as well as an outdated one, so owned() answers both by
// building anew. A hit refreshes the stamp that keeps the entry from being freed.
MeshCache::Owned* MeshCache::find(uint64_t id, int part, unsigned version, size_t vertexCount) {
  auto it = owned_.find({id, part});
  if (it == owned_.end() || it->second.version != version || it->second.vertexCount != vertexCount)
    return nullptr;
  it->second.lastUsed = frame_;
  return &it->second;
}

const GpuMesh& MeshCache::store(uint64_t id, int part, unsigned version, size_t vertexCount,
                                const MeshData& m) {
  Owned& o = owned_[{id, part}];
  // A new entry holds zero names, so this does nothing for it; an outdated one gives up its
  // buffers before they are overwritten.
  release(o.mesh);
  o.mesh = upload(m);
  o.version = version;
  o.vertexCount = vertexCount;
  o.lastUsed = frame_;
  return o.mesh;
}

const GpuMesh& MeshCache::heightField(const HeightFieldCollider& h) {
  const std::vector<float>& hs = h.heights();
  const int res = h.resolution();
  HeightMesh& e = heightMeshes_[h.drawId().value()];
  if (!e.mesh.vao || e.res != res || !(e.size == h.size()) || e.heights.size() != hs.size()) {
    release(e.mesh);
    e.mesh = upload(MeshData::heightField(res, h.size(), hs));
    e.res = res;
    e.size = h.size();
    e.heights = hs;
  } else if (res >= 2 && hs.size() == static_cast<size_t>(res) * static_cast<size_t>(res)) {
    // Heights change in place (tyre tracks): find the rows that differ from what the buffer
    // holds and send those again, with the rows beside them (their normals change too).
    const size_t row = static_cast<size_t>(res);
    // Just the first and last changed rows are kept, so unchanged rows between them are sent again
    // too.
    int first = -1, last = -1;
    for (int r = 0; r < res; ++r)
      if (std::memcmp(&hs[static_cast<size_t>(r) * row], &e.heights[static_cast<size_t>(r) * row],
                      row * sizeof(float)) != 0) {
        if (first < 0) first = r;
        last = r;
      }
    if (first >= 0) {
      std::copy(hs.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(first) * row),
                hs.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(last + 1) * row),
                e.heights.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(first) * row));
      // With 65 rows and changes in rows 10 to 12, rows 9 to 13 go out, five in all. The clamps
      // hold the range inside the grid at its edges.
      const int r0 = std::max(first - 1, 0), r1 = std::min(last + 1, res - 1);
      pack(MeshData::heightFieldRows(res, h.size(), hs, r0, r1 - r0 + 1), scratch_);
      // The byte offset of row r0 assumes the full mesh stores its vertices row by row, res to a
      // row. Indices stay valid because the vertex count does not change.
      glBindBuffer(GL_ARRAY_BUFFER, e.mesh.vbo);
      glBufferSubData(GL_ARRAY_BUFFER,
                      static_cast<GLintptr>(static_cast<size_t>(r0) * row * kFloatsPerVertex * sizeof(float)),
                      static_cast<GLsizeiptr>(scratch_.size() * sizeof(float)), scratch_.data());
      glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
  }
  e.lastUsed = frame_;
  return e.mesh;
}

const GpuMesh& MeshCache::model(const MeshData& part) {
  // The key is the address of the part, so the caller must pass the same object each time and not
  // a temporary copy.
  auto it = modelMeshes_.find(&part);
  if (it != modelMeshes_.end()) return it->second;
  return modelMeshes_[&part] = upload(part);
}

void MeshCache::endFrame() {
  // Meshes of objects that were not drawn for a while are gone (or hidden): free them.
  auto evict = [this](auto& entries) {
    for (auto it = entries.begin(); it != entries.end();)
      if (frame_ - it->second.lastUsed > kKeepFrames) {
        // GpuMesh has no destructor, so erasing the entry without this would leak its buffers.
        release(it->second.mesh);
        it = entries.erase(it);
      } else {
        ++it;
      }
  };
  evict(owned_);
  evict(heightMeshes_);
  ++frame_;
}

}  // namespace Engine
