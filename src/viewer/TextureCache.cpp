#include "viewer/TextureCache.h"

#include "platform/core/Log.h"

namespace Engine {

TextureCache::~TextureCache() {
  for (auto& [k, t] : textures_)
    if (t) glDeleteTextures(1, &t);
}

GLuint TextureCache::get(const std::string& name, Log& log) {
  if (name.empty()) return 0;
  auto it = textures_.find(name);
  if (it == textures_.end()) {
    GLuint tex = 0;
    try {
      tex = upload(TextureBitmap(name));
    } catch (const TextureError& e) {
      log.error(std::string(e.what()) + "; drawing the surface without it");
    }
    it = textures_.emplace(name, tex).first;
  }
  return it->second;
}

GLuint TextureCache::upload(const Bitmap& img) {
  if (img.empty()) return 0;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               img.rgba.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  // Nearest mip level, blended within it: the cheaper filter on a software GL, still smooth.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

}  // namespace Engine
