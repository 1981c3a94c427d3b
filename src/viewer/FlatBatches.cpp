/*
 * Streams unlit coloured lines, points and triangle strips through one shared shader. Vertices
 * gather in a CPU-side vector; a flush selects the program, uploads the whole vector, draws it and
 * empties it for the next frame. A batch's create() must run before its first flush, since it
 * records the attribute layout in the vertex array. Points and strips are blended with depth
 * writes off, while lines go out without touching the blend state.
 */
#include "viewer/FlatBatches.h"

#include "viewer/GlUtil.h"

namespace Engine {

namespace {

// A size of 0.5 with a point scale of 800 at w = 10 gives 0.5 * 800 / 10 = 40 pixels. The floor
// under w avoids dividing by zero at the eye.
const char* kFlatVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in float aSize;
uniform mat4 uViewProj;
uniform float uPointScale;
out vec4 vColor;
void main() {
  gl_Position = uViewProj * vec4(aPos, 1.0);
  vColor = aColor;
  gl_PointSize = aSize > 0.0 ? max(1.0, aSize * uPointScale / max(gl_Position.w, 0.01)) : 1.0;
})";

const char* kFlatFs = R"(#version 330 core
in vec4 vColor;
out vec4 frag;
uniform int uRound;
void main() {
  vec4 c = vColor;
  if (uRound != 0) {
    // Soft round puffs out of square points.
    float r = length(gl_PointCoord - vec2(0.5)) * 2.0;
    if (r > 1.0) discard;
    c.a *= 1.0 - r * r;
  }
  frag = c;
})";

// Blended over the opaque scene without hiding what is drawn after.
void beginBlend() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Depth testing stays as it is, but puffs and ribbons that overlap do not cut holes in each
  // other.
  glDepthMask(GL_FALSE);
}

void endBlend() {
  // The depth mask also governs glClear, so leaving it off would keep the next frame's depth from
  // being cleared.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

}  // namespace

bool FlatProgram::create(std::string* error) {
  id = linkProgram(kFlatVs, kFlatFs, error);
  if (!id) return false;
  uViewProj = glGetUniformLocation(id, "uViewProj");
  uPointScale = glGetUniformLocation(id, "uPointScale");
  uRound = glGetUniformLocation(id, "uRound");
  return true;
}

void FlatProgram::destroy() {
  if (id) glDeleteProgram(id);
  id = 0;
}

void FlatProgram::use(const Matrix4x4& viewProj) const {
  glUseProgram(id);
  setMatrix(uViewProj, viewProj);
}

void FlatBatch::create() {
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // The stride is 8 floats or 32 bytes, with colour at byte 12 and size at byte 28, the order
  // add() writes them in.
  const GLsizei stride = kFloatsPerVertex * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(7 * sizeof(float)));
  glBindVertexArray(0);
}

void FlatBatch::destroy() {
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  vao_ = vbo_ = 0;
}

void FlatBatch::send() {
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data_.size() * sizeof(float)), data_.data(),
               GL_STREAM_DRAW);
}

void FlatBatch::unbind() {
  glBindVertexArray(0);
  data_.clear();
}

void FlatLines::flush(const FlatProgram& program, const Matrix4x4& viewProj) {
  if (empty()) return;
  program.use(viewProj);
  send();
  glDrawArrays(GL_LINES, 0, count());
  unbind();
}

void FlatPoints::flush(const FlatProgram& program, const Matrix4x4& viewProj, float pointScale) {
  if (empty()) return;
  program.use(viewProj);
  glUniform1f(program.uPointScale, pointScale);
  glUniform1i(program.uRound, 1);
  beginBlend();
  send();
  glDrawArrays(GL_POINTS, 0, count());
  unbind();
  endBlend();
  // Lines do not set this uniform themselves, so it has to be back at 0 before they are drawn.
  glUniform1i(program.uRound, 0);
}

void FlatStrips::flush(const FlatProgram& program, const Matrix4x4& viewProj) {
  if (runs_.empty()) return;
  program.use(viewProj);
  glUniform1i(program.uRound, 0);
  beginBlend();
  send();
  // One draw per run, because a single draw would join neighbouring strips with stray triangles.
  for (const auto& [first, n] : runs_) glDrawArrays(GL_TRIANGLE_STRIP, first, n);
  unbind();
  endBlend();
  runs_.clear();
}

}  // namespace Engine
