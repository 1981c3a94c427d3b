// Surface textures sent to the GL once per name, mipmapped and repeating.
#pragma once

#include <GL/glew.h>

#include <string>
#include <unordered_map>

#include "platform/render/Texture.h"

namespace Engine {

class Log;

class TextureCache {
 public:
  TextureCache() = default;
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The texture of this name (Engine::TextureBitmap); 0 for an empty name or one that fails to
  // load, which is logged once.
  GLuint get(const std::string& name, Log& log);

 private:
  static GLuint upload(const Bitmap& img);
  std::unordered_map<std::string, GLuint> textures_;  // 0: failed to load
};

}  // namespace Engine
