#include "viewer/Sky.h"

#include <algorithm>
#include <cmath>

#include "viewer/GlUtil.h"

namespace Engine {

namespace {

// A grid over the screen whose corners come from the vertex index (no vertex buffer): the
// colour is worked out per vertex and only blended per pixel, which costs about as much as a
// clear on a software GL.
const char* kSkyVs = R"(#version 330 core
uniform vec3 uRight, uUp, uForward, uToSun, uZenith, uHorizon, uBelow;
uniform int uColumns, uRows;
out vec3 vColor;
void main() {
  int cell = gl_VertexID / 6, corner = gl_VertexID % 6;
  int cx = cell % uColumns + ((corner == 1 || corner == 2 || corner == 4) ? 1 : 0);
  int cy = cell / uColumns + ((corner == 2 || corner == 4 || corner == 5) ? 1 : 0);
  vec2 p = vec2(float(cx) / float(uColumns), float(cy) / float(uRows)) * 2.0 - 1.0;
  vec3 d = normalize(uForward + p.x * uRight + p.y * uUp);
  vec3 c = d.y > 0.0 ? mix(uHorizon, uZenith, pow(d.y, 0.6)) : mix(uHorizon, uBelow, min(-d.y * 8.0, 1.0));
  float s = max(dot(d, uToSun), 0.0);
  vColor = c + vec3(1.0, 0.92, 0.75) * (pow(s, 24.0) * 0.5 + pow(s, 6.0) * 0.15);
  gl_Position = vec4(p, 1.0, 1.0);  // on the far plane
})";

const char* kSkyFs = R"(#version 330 core
in vec3 vColor;
out vec4 frag;
void main() { frag = vec4(vColor, 1.0); })";

constexpr int kColumns = 16, kRows = 24;

void setColor(GLint loc, const Color& c) { glUniform3f(loc, c.r, c.g, c.b); }

}  // namespace

Sky::~Sky() {
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (program_) glDeleteProgram(program_);
}

bool Sky::init(std::string* error) {
  program_ = linkProgram(kSkyVs, kSkyFs, error);
  if (!program_) return false;
  uRight_ = glGetUniformLocation(program_, "uRight");
  uUp_ = glGetUniformLocation(program_, "uUp");
  uForward_ = glGetUniformLocation(program_, "uForward");
  uToSun_ = glGetUniformLocation(program_, "uToSun");
  uZenith_ = glGetUniformLocation(program_, "uZenith");
  uHorizon_ = glGetUniformLocation(program_, "uHorizon");
  uBelow_ = glGetUniformLocation(program_, "uBelow");
  glUseProgram(program_);
  glUniform1i(glGetUniformLocation(program_, "uColumns"), kColumns);
  glUniform1i(glGetUniformLocation(program_, "uRows"), kRows);
  glUseProgram(0);
  glGenVertexArrays(1, &vao_);
  return true;
}

void Sky::draw(const Quaternion& rotation, float fieldOfView, float aspect, const Look& look) {
  const float t = std::tan(fieldOfView * Mathf::Deg2Rad * 0.5f);
  const Vector3 right = rotation * Vector3::right() * (t * aspect);
  const Vector3 up = rotation * Vector3::up() * t;
  const Vector3 forward = rotation * Vector3::forward();
  glUseProgram(program_);
  glUniform3f(uRight_, right.x, right.y, right.z);
  glUniform3f(uUp_, up.x, up.y, up.z);
  glUniform3f(uForward_, forward.x, forward.y, forward.z);
  glUniform3f(uToSun_, look.toSun.x, look.toSun.y, look.toSun.z);
  setColor(uZenith_, look.zenith);
  setColor(uHorizon_, look.horizon);
  setColor(uBelow_, look.belowHorizon);
  // On the far plane after the opaque scene: only pixels still at the cleared depth take it.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  // Rows of the grid wholly below the horizon keep the cleared haze colour: skip them, so a
  // camera looking down at the road pays for little sky.
  int firstRow = kRows;
  for (int row = 0; row <= kRows && firstRow == kRows; ++row)
    for (int col = 0; col <= kColumns; ++col) {
      const float px = 2.0f * static_cast<float>(col) / kColumns - 1,
                  py = 2.0f * static_cast<float>(row) / kRows - 1;
      if ((forward + right * px + up * py).normalized().y > -0.15f) {
        firstRow = std::max(row - 1, 0);
        break;
      }
    }
  glBindVertexArray(vao_);
  if (firstRow < kRows)
    glDrawArrays(GL_TRIANGLES, firstRow * kColumns * 6, (kRows - firstRow) * kColumns * 6);
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
}

}  // namespace Engine
