// Small OpenGL helpers shared by the viewer's drawing code: shader programs and matrices.
// Everything here stays inside the OpenGL ES 3.0 subset of GL 3.3 (shader versions aside).
#pragma once

#include <GL/glew.h>

#include <string>

#include "platform/core/Math.h"

namespace Engine {

// A linked program from vertex and fragment source; 0 with `error` set when either fails.
GLuint linkProgram(const char* vs, const char* fs, std::string* error);
// True on a software rasterizer (llvmpipe, softpipe, swrast), where every sample costs CPU time:
// the viewer leaves out the costly extras there (multisampling, anisotropic filtering).
bool softwareGl();
// Row-major maths matrix to a GL uniform (uploaded with transpose).
inline void setMatrix(GLint loc, const Matrix4x4& m) { glUniformMatrix4fv(loc, 1, GL_TRUE, &m.m[0][0]); }

}  // namespace Engine
