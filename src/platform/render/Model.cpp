/*
 * Loads a glTF model, text or binary, into nodes whose matrices and vertices are in the game's
 * left-handed axes, and keeps loaded models by name. The bytes are checked for size and JSON
 * nesting before tinygltf parses them, and accessors are checked against their buffers before
 * their elements are read. Loading then links the nodes into trees, works out their model-space
 * matrices from the roots down, copies the triangles into their nodes and measures the radii.
 * Geometry in the material named "Paint" goes to a mesh of its own, apart from the geometry with
 * fixed colours. Errors found on the way are thrown as ModelError, which the library turns into a
 * null result that it remembers.
 */
#include "platform/render/Model.h"

#include <tiny_gltf.h>

#include "platform/core/Assets.h"
#include "platform/core/Files.h"
#include "platform/core/JsonCheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>

namespace Engine {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw ModelError("model '" + path + "': " + what);
}

static_assert(kMaxModelBytes < UINT32_MAX, "tinygltf takes the size of a model in memory as 32 bits");

// The JSON chunk of a binary glTF, checked to lie within the file before anything reads it.
std::string_view glbJsonChunk(std::string_view bytes, const std::string& path) {
  constexpr size_t kHeader = 20;  // magic, version, length; then the first chunk's length and type
  if (bytes.size() < kHeader)
    fail(path, "truncated: " + std::to_string(bytes.size()) + " bytes, too short for the " +
                   std::to_string(kHeader) + "-byte binary glTF header");
  // Puts the number together from its lowest byte up, whatever the host's byte order: the bytes
  // 16, 2, 0, 0 give 16 + 2 * 256 = 528.
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
  };
  if (bytes.substr(16, 4) != "JSON") fail(path, "binary glTF whose first chunk is not JSON");
  // Held in 64 bits so that adding the header cannot wrap round, even where size_t has 32.
  const uint64_t length = u32(12);
  if (kHeader + length > bytes.size())
    fail(path, "truncated: the JSON chunk of " + std::to_string(length) +
                   " bytes runs past the end of the file (" + std::to_string(bytes.size()) + " bytes)");
  // The view points into the caller's bytes, which must outlive it.
  return bytes.substr(kHeader, static_cast<size_t>(length));
}

// How tinygltf reads the files a .gltf names: regular files only, within the bytes left of the
// model's cap (`user` points to that count).
bool readWithinBudget(std::vector<unsigned char>* out, std::string* err, const std::string& file,
                      void* user) {
  auto& left = *static_cast<std::uintmax_t*>(user);
  try {
    const std::string bytes = readFileLimited(file, left, "file the model names");
    // Lowered after each successful read, so all the files of a model share one allowance: with
    // 100 bytes left, a file of 60 leaves 40 for the next.
    left -= bytes.size();
    out->assign(bytes.begin(), bytes.end());
    return true;
  } catch (const FileError& e) {
    // The reason goes back through tinygltf's error text, as its callback reports failure by
    // returning false.
    if (err) *err = e.reason();
    return false;
  }
}

// The matrix of a glTF node in glTF's own axes (column vectors, like ours).
Matrix4x4 gltfMatrix(const tinygltf::Node& n) {
  Matrix4x4 r;
  // glTF lists a matrix column by column, so number 12, the x translation, lands in m[0][3]. A
  // node with a matrix has its separate translation, rotation and scale ignored.
  if (n.matrix.size() == 16) {
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row)
        r.m[row][c] = static_cast<float>(n.matrix[static_cast<size_t>(c * 4 + row)]);
    return r;
  }
  const float tx = n.translation.size() == 3 ? static_cast<float>(n.translation[0]) : 0;
  const float ty = n.translation.size() == 3 ? static_cast<float>(n.translation[1]) : 0;
  const float tz = n.translation.size() == 3 ? static_cast<float>(n.translation[2]) : 0;
  // The quaternion of no turn, for nodes that give none.
  float x = 0, y = 0, z = 0, w = 1;
  if (n.rotation.size() == 4) {
    x = static_cast<float>(n.rotation[0]);
    y = static_cast<float>(n.rotation[1]);
    z = static_cast<float>(n.rotation[2]);
    w = static_cast<float>(n.rotation[3]);
  }
  const float s[3] = {n.scale.size() == 3 ? static_cast<float>(n.scale[0]) : 1,
                      n.scale.size() == 3 ? static_cast<float>(n.scale[1]) : 1,
                      n.scale.size() == 3 ? static_cast<float>(n.scale[2]) : 1};
  // Expects a unit quaternion; nothing here normalises it. A quarter turn about y (y = w = 0.7071)
  // gives rot[0][2] = 1 and rot[2][0] = -1, so +z turns to +x.
  const float rot[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  // Scaling the columns applies the scale before the rotation. Row 3 is not written, so the result
  // relies on what a default Matrix4x4 holds there.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = rot[i][j] * s[j];
  r.m[0][3] = tx;
  r.m[1][3] = ty;
  r.m[2][3] = tz;
  return r;
}

// glTF is right-handed, the game left-handed: mirror x on both sides.
Matrix4x4 mirrored(const Matrix4x4& g) {
  // The mirror is its own inverse, so the product of two mirrored matrices is the mirror of their
  // product. Locals can therefore be mirrored one by one and multiplied down the tree afterwards.
  // A translation of 2 along x becomes -2.
  const Matrix4x4 s = Matrix4x4::scale({-1, 1, 1});
  return s * g * s;
}

// Reads element i of a float VEC3 accessor, checked against its buffer.
class Vec3Reader {
 public:
  // Does all the checking up front, so that reading an element needs none; `what` names the
  // attribute in the error. The reader points into the buffers of `g`, which must outlive it.
  Vec3Reader(const tinygltf::Model& g, int index, const std::string& path, const char* what) {
    if (index < 0 || index >= static_cast<int>(g.accessors.size()))
      fail(path, std::string(what) + ": no such accessor");
    const tinygltf::Accessor& a = g.accessors[static_cast<size_t>(index)];
    if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || a.type != TINYGLTF_TYPE_VEC3)
      fail(path, std::string(what) + " must be float vec3");
    span(g, a, 12, path, what);
    count = a.count;
  }
  // `i` must be below count, as it is not checked here. Copying the bytes avoids reading floats
  // from an address that may not be aligned for them.
  Vector3 at(size_t i) const {
    float v[3];
    std::memcpy(v, data_ + i * stride_, sizeof v);
    return {v[0], v[1], v[2]};
  }
  size_t count = 0;

 private:
  friend class IndexReader;
  void span(const tinygltf::Model& g, const tinygltf::Accessor& a, size_t elem, const std::string& path,
            const char* what) {
    if (a.bufferView < 0 || a.bufferView >= static_cast<int>(g.bufferViews.size()))
      fail(path, std::string(what) + ": accessor without a buffer view");
    const tinygltf::BufferView& v = g.bufferViews[static_cast<size_t>(a.bufferView)];
    if (v.buffer < 0 || v.buffer >= static_cast<int>(g.buffers.size()))
      fail(path, std::string(what) + ": no such buffer");
    const auto& buf = g.buffers[static_cast<size_t>(v.buffer)].data;
    // A stride of 0 means the elements are tightly packed.
    stride_ = v.byteStride ? v.byteStride : elem;
    const size_t start = v.byteOffset + a.byteOffset;
    // The last element needs its own bytes but not a full stride: three elements of 12 bytes at a
    // stride of 16 need 44 bytes, not 48. An empty accessor is handled apart, since count - 1
    // would wrap round.
    const size_t need = a.count ? start + (a.count - 1) * stride_ + elem : start;
    // Two limits: the view must lie within the buffer, and the elements within the view.
    if (v.byteOffset + v.byteLength > buf.size() || need > v.byteOffset + v.byteLength)
      fail(path, std::string(what) + ": accessor reaches past its buffer");
    data_ = buf.data() + start;
  }
  const unsigned char* data_ = nullptr;
  size_t stride_ = 0;
};

// Returns the indices widened to 32 bits, each below `vertices`, so the caller can use them
// without another check.
std::vector<uint32_t> readIndices(const tinygltf::Model& g, int index, size_t vertices,
                                  const std::string& path) {
  std::vector<uint32_t> out;
  // Without an index accessor the vertices are taken in the order they come, three to a triangle.
  if (index < 0) {
    for (uint32_t i = 0; i < vertices; ++i) out.push_back(i);
    return out;
  }
  if (index >= static_cast<int>(g.accessors.size())) fail(path, "indices: no such accessor");
  const tinygltf::Accessor& a = g.accessors[static_cast<size_t>(index)];
  size_t elem = 0;
  switch (a.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      elem = 1;
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      elem = 2;
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
      elem = 4;
      break;
    default:
      fail(path, "indices must be unsigned byte, short or int");
  }
  if (a.type != TINYGLTF_TYPE_SCALAR) fail(path, "indices must be scalars");
  if (a.bufferView < 0 || a.bufferView >= static_cast<int>(g.bufferViews.size()))
    fail(path, "indices: accessor without a buffer view");
  const tinygltf::BufferView& v = g.bufferViews[static_cast<size_t>(a.bufferView)];
  if (v.buffer < 0 || v.buffer >= static_cast<int>(g.buffers.size())) fail(path, "indices: no such buffer");
  const auto& buf = g.buffers[static_cast<size_t>(v.buffer)].data;
  const size_t stride = v.byteStride ? v.byteStride : elem;
  const size_t start = v.byteOffset + a.byteOffset;
  if (v.byteOffset + v.byteLength > buf.size() ||
      (a.count && start + (a.count - 1) * stride + elem > v.byteOffset + v.byteLength))
    fail(path, "indices: accessor reaches past its buffer");
  for (size_t i = 0; i < a.count; ++i) {
    const unsigned char* p = buf.data() + start + i * stride;
    uint32_t x = 0;
    if (elem == 1) x = p[0];
    if (elem == 2) {
      uint16_t s;
      std::memcpy(&s, p, 2);
      x = s;
    }
    if (elem == 4) std::memcpy(&x, p, 4);
    if (x >= vertices)
      fail(path, "index " + std::to_string(x) + " past the " + std::to_string(vertices) + " vertices");
    out.push_back(x);
  }
  if (out.size() % 3) fail(path, "index count is not a multiple of 3");
  return out;
}

void appendPrimitive(const tinygltf::Model& g, const tinygltf::Primitive& p, Model::Node& node,
                     const std::string& path) {
  // tinygltf leaves -1 where no mode is given, and glTF's default is triangles.
  if (p.mode != -1 && p.mode != TINYGLTF_MODE_TRIANGLES)
    fail(path, "mesh of node '" + node.name + "' is not triangles");
  auto pos = p.attributes.find("POSITION");
  if (pos == p.attributes.end()) fail(path, "mesh of node '" + node.name + "' has no POSITION");
  const Vec3Reader positions(g, pos->second, path, "POSITION");
  auto nrm = p.attributes.find("NORMAL");
  std::unique_ptr<Vec3Reader> normals;
  if (nrm != p.attributes.end()) {
    normals = std::make_unique<Vec3Reader>(g, nrm->second, path, "NORMAL");
    // The loop below reads both by the same index, so a shorter list of normals would be read past
    // its end.
    if (normals->count != positions.count) fail(path, "NORMAL and POSITION counts differ");
  }
  Color color = Color::white();
  bool paint = false;
  if (p.material >= 0) {
    if (p.material >= static_cast<int>(g.materials.size())) fail(path, "no such material");
    const tinygltf::Material& m = g.materials[static_cast<size_t>(p.material)];
    const auto& f = m.pbrMetallicRoughness.baseColorFactor;
    if (f.size() == 4)
      color = {static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<float>(f[2]),
               static_cast<float>(f[3])};
    paint = m.name == "Paint";
  }
  MeshData& out = paint ? node.paint : node.fixed;
  // The node's mesh may already hold earlier primitives, so indices shift by its vertex count:
  // index 5 after 100 vertices becomes 105.
  const uint32_t base = static_cast<uint32_t>(out.positions.size());
  for (size_t i = 0; i < positions.count; ++i) {
    const Vector3 v = positions.at(i);
    // The same mirror of x as on the node matrices; one without the other would misplace the
    // parts.
    out.positions.push_back({-v.x, v.y, v.z});
    if (normals) {
      const Vector3 n = normals->at(i);
      out.normals.push_back({-n.x, n.y, n.z});
    }
    // Painted vertices stay white, so the material's own colour does not mix with the one chosen
    // when drawing.
    out.colors.push_back(paint ? Color::white() : color);
  }
  const std::vector<uint32_t> idx = readIndices(g, p.indices, positions.count, path);
  // Corners 0, 1, 2 are stored as 0, 2, 1. One or two vertices left over, possible when there is
  // no index accessor, make no triangle.
  for (size_t t = 0; t + 2 < idx.size(); t += 3)  // the mirror turns the winding round
    out.indices.insert(out.indices.end(), {base + idx[t], base + idx[t + 2], base + idx[t + 1]});
  if (!normals) {
    out.normals.resize(out.positions.size());
    // Has to follow the indices, as the normals are computed from the triangles.
    out.computeNormals();
  }
}

}  // namespace

// Returns the first node of that name, since glTF names need not be unique, or -1 if there is
// none.
int Model::find(const std::string& name) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

size_t Model::triangleCount() const {
  size_t n = 0;
  for (const Node& node : nodes) n += node.fixed.triangleCount() + node.paint.triangleCount();
  return n;
}

// Either returns a complete model or throws. The result holds its own copies of names and
// geometry, so the parsed glTF can go at the end.
Model LoadModel(const std::string& path) {
  std::string bytes;
  try {
    bytes = readFileLimited(path, kMaxModelBytes, "model file");
  } catch (const FileError& e) {
    fail(path, e.reason());
  }
  // Binary glTF starts with its magic whatever the file is called; anything else is read as text.
  const bool binary = bytes.compare(0, 4, "glTF") == 0;
  const std::string_view json = binary ? glbJsonChunk(bytes, path) : std::string_view(bytes);
  // The position in the message counts from the start of the file: byte 100 of a binary file's
  // JSON is reported as 120, after the 20-byte header.
  if (const auto at = findDeepJsonNesting(json, kMaxModelJsonDepth))
    fail(path, "JSON nested more than " + std::to_string(kMaxModelJsonDepth) + " levels deep (at byte " +
                   std::to_string(static_cast<size_t>(json.data() - bytes.data()) + *at) + ")");

  tinygltf::TinyGLTF loader;
  // Files a .gltf names (buffers, images) are read within what the cap leaves.
  std::uintmax_t budget = kMaxModelBytes - bytes.size();
  tinygltf::FsCallbacks files{};
  files.FileExists = [](const std::string& file, void*) {
    std::error_code ec;
    return std::filesystem::exists(file, ec);  // without opening it: a pipe would block
  };
  files.ExpandFilePath = &tinygltf::ExpandFilePath;
  files.ReadWholeFile = &readWithinBudget;
  files.WriteWholeFile = &tinygltf::WriteWholeFile;
  // Points at a local variable, so the loader must not be used after this function.
  files.user_data = &budget;
  loader.SetFsCallbacks(files);
  tinygltf::Model g;
  std::string err, warn;
  // Files named relative to the model are looked up in its own folder.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const auto size = static_cast<unsigned>(bytes.size());  // below the cap, so it fits
  const bool ok =
      binary ? loader.LoadBinaryFromMemory(&g, &err, &warn,
                                           reinterpret_cast<const unsigned char*>(bytes.data()), size, folder)
             : loader.LoadASCIIFromString(&g, &err, &warn, bytes.data(), size, folder);
  while (!err.empty() && std::isspace(static_cast<unsigned char>(err.back()))) err.pop_back();
  if (!ok) fail(path, err.empty() ? "not a readable glTF file" : err);

  Model model;
  model.source = path;
  model.nodes.resize(g.nodes.size());
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    model.nodes[i].name = g.nodes[i].name;
    model.nodes[i].local = mirrored(gltfMatrix(g.nodes[i]));
    for (int c : g.nodes[i].children) {
      // A node already listed as a child is refused, so each node has at most one parent. The
      // index is tested first, as the parent lookup depends on it.
      if (c < 0 || c >= static_cast<int>(g.nodes.size()) || model.nodes[static_cast<size_t>(c)].parent >= 0)
        fail(path, "node '" + g.nodes[i].name + "' has a bad child");
      model.nodes[static_cast<size_t>(c)].parent = static_cast<int>(i);
    }
  }
  // Model-space matrices down from the roots; a cycle would leave a node unvisited.
  std::vector<bool> done(g.nodes.size(), false);
  // Sets a node's matrix before its children's, which build on it. It is a std::function because
  // it calls itself.
  std::function<void(size_t, const Matrix4x4&, int)> place = [&](size_t i, const Matrix4x4& parent,
                                                                 int depth) {
    // Bounds the recursion: a chain of 65 nodes, depths 0 to 64, still passes.
    if (depth > 64) fail(path, "node hierarchy too deep or cyclic");
    done[i] = true;
    model.nodes[i].toModel = parent * model.nodes[i].local;
    for (int c : g.nodes[i].children) place(static_cast<size_t>(c), model.nodes[i].toModel, depth + 1);
  };
  for (size_t i = 0; i < g.nodes.size(); ++i)
    if (model.nodes[i].parent < 0) place(i, Matrix4x4::identity(), 0);
  // Within a cycle every node has a parent, so no root leads into it and its nodes are still not
  // done here.
  for (size_t i = 0; i < g.nodes.size(); ++i)
    if (!done[i]) fail(path, "node hierarchy is cyclic");

  // Vertices stay in the space of their node, so two nodes that share a mesh each get a copy.
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    const int mesh = g.nodes[i].mesh;
    if (mesh < 0) continue;
    if (mesh >= static_cast<int>(g.meshes.size()))
      fail(path, "node '" + g.nodes[i].name + "' has no such mesh");
    for (const tinygltf::Primitive& p : g.meshes[static_cast<size_t>(mesh)].primitives)
      appendPrimitive(g, p, model.nodes[i], path);
  }
  if (model.triangleCount() == 0) fail(path, "no triangles");
  for (Model::Node& n : model.nodes)
    for (const MeshData* d : {&n.fixed, &n.paint})
      for (const Vector3& p : d->positions) {
        // The node's radius is measured from its own origin, the model's from the model's origin
        // after toModel. A vertex at (3, 4, 0) gives its node 5; if toModel moves it by 10 along
        // x, it gives the model about 13.6.
        n.radius = std::max(n.radius, p.magnitude());
        model.radius = std::max(model.radius, n.toModel.multiplyPoint(p).magnitude());
      }
  return model;
}

// A name ending in .glb or .gltf is taken as a path and returned unchanged; "motorcycle" is looked
// up as models/motorcycle.glb among the assets.
std::string ModelPath(const std::string& name) {
  const std::filesystem::path asName(name);
  if (asName.extension() == ".glb" || asName.extension() == ".gltf") return name;
  const std::string rel = "models/" + name + ".glb";
  try {
    return Assets::path(rel);
  } catch (const Assets::AssetError&) {
    return "assets/" + rel;  // loading then fails with this path named
  }
}

const Model* ModelLibrary::get(const std::string& name, std::string* error) {
  // Held through the load, so a second thread asking for the same name waits and then finds the
  // model instead of loading it again. Requests for other names wait too.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = models_.find(name);
  // A remembered failure also returns here, as null and with `error` untouched; the reason is
  // given on the first request only.
  if (it != models_.end()) return it->second.get();
  try {
    auto m = std::make_unique<Model>(LoadModel(ModelPath(name)));
    // The map owns the model through a pointer, so the address handed out stays the same when
    // other models are added.
    return (models_[name] = std::move(m)).get();
  } catch (const ModelError& e) {
    // Remembers the failure, so a missing model does not cost a file read at every request.
    models_[name] = nullptr;
    if (error) *error = e.what();
    return nullptr;
  }
}

}  // namespace Engine
