// Unlit geometry streamed every frame through one small program: debug lines, round particle
// puffs, and strips (camera-facing trails, skid marks on the ground). One small struct per
// kind, each filled with vertex() (or strip()) and drawn and emptied by flush().
#pragma once

#include <GL/glew.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/DebugDraw.h"
#include "platform/core/Math.h"

namespace Engine {

struct FlatProgram {
  GLuint id = 0;
  GLint uViewProj = -1, uPointScale = -1, uRound = -1;
  bool create(std::string* error);
  void destroy();
  void use(const Matrix4x4& viewProj) const;
};

// A vertex buffer of position, colour and point size, sent again at every flush.
class FlatBatch {
 public:
  bool empty() const { return data_.empty(); }

 protected:
  static constexpr size_t kFloatsPerVertex = 8;
  void create();
  void destroy();
  void add(const Vector3& p, const Color& c, float size) {
    data_.insert(data_.end(), {p.x, p.y, p.z, c.r, c.g, c.b, c.a, size});
  }
  GLsizei count() const { return static_cast<GLsizei>(data_.size() / kFloatsPerVertex); }
  // Binds the buffer with this frame's vertices; unbind() after drawing, then the batch is empty.
  void send();
  void unbind();

 private:
  GLuint vao_ = 0, vbo_ = 0;
  std::vector<float> data_;
};

class FlatLines : public FlatBatch {
 public:
  using FlatBatch::create;
  using FlatBatch::destroy;
  void vertex(const Vector3& p, const Color& c) { add(p, c, 0); }
  void flush(const FlatProgram& program, const Matrix4x4& viewProj);
};

// Soft round puffs: a point `size` metres across at any distance, through `pointScale` (pixels
// per metre at unit distance).
class FlatPoints : public FlatBatch {
 public:
  using FlatBatch::create;
  using FlatBatch::destroy;
  void vertex(const Vector3& p, const Color& c, float size) { add(p, c, size); }
  void flush(const FlatProgram& program, const Matrix4x4& viewProj, float pointScale);
};

// Blended triangle strips, drawn in the order they were added.
class FlatStrips : public FlatBatch {
 public:
  using FlatBatch::create;
  using FlatBatch::destroy;
  // A strip through n points at(i), width wide across the point's direction and facing(i, point),
  // coloured tint(i).
  template <class At, class Facing, class Tint>
  void strip(size_t n, float width, At&& at, Facing&& facing, Tint&& tint) {
    if (n < 2) return;
    const GLsizei first = count();
    for (size_t i = 0; i < n; ++i) {
      const Vector3 p = at(i);
      const Vector3 along = at(std::min(i + 1, n - 1)) - at(i > 0 ? i - 1 : 0);
      // Across the strip's direction and the way it faces, so its width shows to that side.
      Vector3 side = Vector3::cross(along, facing(i, p));
      const float len = side.magnitude();
      side = len > 1e-6f ? side * (0.5f * width / len) : Vector3::zero();
      const Color c = tint(i);
      add(p - side, c, 0);
      add(p + side, c, 0);
    }
    runs_.emplace_back(first, count() - first);
  }
  void flush(const FlatProgram& program, const Matrix4x4& viewProj);

 private:
  std::vector<std::pair<GLint, GLsizei>> runs_;  // first vertex and count of each strip
};

}  // namespace Engine
