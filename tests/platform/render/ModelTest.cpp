// glTF models: the shipped set has the parts the scenes show, files come in with glTF's axes
// turned into the game's, and a broken file is refused with its name.
#include <gtest/gtest.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/render/Model.h"

namespace {

using Engine::LoadModel;
using Engine::Model;
using Engine::ModelError;
using Engine::Vector3;

// Starts inside out, so the first point added sets both corners. With no points it stays at lo 1e9
// and hi -1e9, and a comparison of hi.y with a wheel radius then fails instead of passing on an
// empty part.
struct Bounds {
  Vector3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  void add(const Engine::MeshData& m) {
    for (const Vector3& p : m.positions) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
};

// Measures a node in its own space: toModel is not applied, so a wheel is judged around its own
// centre and not where it sits on the vehicle. The fixed and paint parts are merged, since either
// can hold the outermost point. An unknown name gives the inside-out bounds.
Bounds nodeBounds(const Model& m, const char* node) {
  Bounds b;
  const int i = m.find(node);
  if (i >= 0) {
    b.add(m.nodes[static_cast<size_t>(i)].fixed);
    b.add(m.nodes[static_cast<size_t>(i)].paint);
  }
  return b;
}

TEST(Model, ShippedModelsHaveThePartsTheScenesShow) {
  const struct {
    const char* model;
    std::vector<const char*> nodes;
    bool paint;  // has a part that takes the object's colour
  } cases[] = {{"motorcycle", {"Frame", "Fork", "Wheel"}, true},
               {"rider", {"Legs", "Torso", "Head"}, true},
               {"bicycle", {"Frame", "Wheel"}, true},
               {"car", {"Body", "Wheel"}, true},
               {"cone", {}, true},
               {"barrier", {}, false},
               {"gantry", {}, true},
               {"tree", {}, false},
               {"rock", {}, false}};
  // Models with an empty node list are only checked for geometry, paint and array sizes. The paint
  // flag is ORed over the nodes, so a single painted node is enough, while a model listed with
  // false must have none at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const Model m = LoadModel(Engine::ModelPath(c.model));
    EXPECT_GT(m.triangleCount(), 20u);
    bool paint = false;
    for (const Model::Node& n : m.nodes) {
      paint = paint || n.paint.triangleCount() > 0;
      // Normals and colours run parallel to positions, one per vertex, so a differing size would
      // pair them with the wrong vertices.
      EXPECT_EQ(n.fixed.normals.size(), n.fixed.positions.size());
      EXPECT_EQ(n.fixed.colors.size(), n.fixed.positions.size());
    }
    EXPECT_EQ(paint, c.paint);
    for (const char* node : c.nodes) EXPECT_GE(m.find(node), 0) << node;
  }
}

TEST(Model, WheelsSpinAboutXAndMatchTheColliders) {
  // The scenes spin "Wheel" about the object's x axis: it must be round in y-z and centred.
  const struct {
    const char* model;
    float radius;
  } wheels[] = {{"motorcycle", 0.32f}, {"bicycle", 0.35f}, {"car", 0.35f}};
  for (const auto& w : wheels) {
    SCOPED_TRACE(w.model);
    const Bounds b = nodeBounds(LoadModel(Engine::ModelPath(w.model)), "Wheel");
    // Top and bottom are compared separately with +radius and -radius. A wheel of the right size
    // whose centre is off by more than the tolerance fails one of them, where a check of the
    // diameter alone would pass.
    EXPECT_NEAR(b.hi.y, w.radius, 0.01f);
    EXPECT_NEAR(b.lo.y, -w.radius, 0.01f);
    EXPECT_NEAR(b.hi.z, w.radius, 0.02f);
    // The thin direction has to be x, the axle; a wheel modelled lying along another axis would be
    // about two radii wide here, 0.64 m for the motorcycle.
    EXPECT_LT(b.hi.x - b.lo.x, 0.3f);
  }
  // The motorcycle's exhaust is on its right (+x in the game), as the generator placed it.
  const Model moto = LoadModel(Engine::ModelPath("motorcycle"));
  const Bounds frame = nodeBounds(moto, "Frame");
  EXPECT_GT(frame.hi.x, 0.2f);
  EXPECT_LT(frame.lo.x, -0.15f);
}

// A one-triangle glTF model, `edit` applied.
tinygltf::Model triangleModel(const std::function<void(tinygltf::Model&)>& edit) {
  tinygltf::Model g;
  g.asset.version = "2.0";
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const uint16_t idx[3] = {0, 1, 2};
  tinygltf::Buffer buf;
  buf.data.resize(sizeof pos + 8);
  std::memcpy(buf.data.data(), pos, sizeof pos);
  std::memcpy(buf.data.data() + sizeof pos, idx, sizeof idx);
  g.buffers.push_back(buf);
  g.bufferViews.push_back({});
  g.bufferViews[0].buffer = 0;
  g.bufferViews[0].byteLength = sizeof pos;
  g.bufferViews.push_back({});
  g.bufferViews[1].buffer = 0;
  g.bufferViews[1].byteOffset = sizeof pos;
  g.bufferViews[1].byteLength = sizeof idx;
  tinygltf::Accessor a;
  a.bufferView = 0;
  a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  a.type = TINYGLTF_TYPE_VEC3;
  a.count = 3;
  a.minValues = {0, 0, 0};
  a.maxValues = {1, 1, 0};
  g.accessors.push_back(a);
  tinygltf::Accessor i;
  i.bufferView = 1;
  i.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
  i.type = TINYGLTF_TYPE_SCALAR;
  i.count = 3;
  g.accessors.push_back(i);
  tinygltf::Primitive p;
  p.attributes["POSITION"] = 0;
  p.indices = 1;
  p.mode = TINYGLTF_MODE_TRIANGLES;
  tinygltf::Mesh mesh;
  mesh.primitives.push_back(p);
  g.meshes.push_back(mesh);
  tinygltf::Node node;
  node.name = "Part";
  node.mesh = 0;
  node.translation = {2, 0, 0};
  g.nodes.push_back(node);
  g.scenes.push_back({});
  g.scenes[0].nodes = {0};
  edit(g);
  return g;
}

// The one-triangle model as a glTF file, `edit` applied before it is written.
std::string writeFixture(const std::string& name, const std::function<void(tinygltf::Model&)>& edit) {
  tinygltf::Model g = triangleModel(edit);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ostrel_model_" + name + ".glb")).string();
  tinygltf::TinyGLTF w;
  EXPECT_TRUE(w.WriteGltfSceneToFile(&g, path, true, true, false, true));
  return path;
}

// The one-triangle model as the bytes of a binary glTF or of a text one (its buffer inside).
std::string triangleBytes(bool binary) {
  const tinygltf::Model g = triangleModel([](tinygltf::Model&) {});
  std::ostringstream out;
  tinygltf::TinyGLTF w;
  EXPECT_TRUE(w.WriteGltfSceneToStream(&g, out, false, binary));
  return out.str();
}

TEST(Model, GltfAxesBecomeTheGamesAxes) {
  // glTF's +x is the left of an asset facing +z; the game's +x is its right.
  const Model m = LoadModel(writeFixture("axes", [](tinygltf::Model&) {}));
  ASSERT_EQ(m.nodes.size(), 1u);
  // The node's offset of 2 and the vertex at x = 1 are both mirrored, to -2 and -1. The vertex is
  // not at -3 because the offset stays in toModel and is not baked into the positions; y passes
  // through unchanged.
  const Model::Node& n = m.nodes[0];
  EXPECT_FLOAT_EQ(n.toModel.getPosition().x, -2.0f);
  ASSERT_EQ(n.fixed.positions.size(), 3u);
  EXPECT_FLOAT_EQ(n.fixed.positions[1].x, -1.0f);
  EXPECT_FLOAT_EQ(n.fixed.positions[2].y, 1.0f);
  // No normals in the file: they are made from the triangle, facing along z.
  EXPECT_NEAR(std::fabs(n.fixed.normals[0].z), 1.0f, 1e-5f);
}

TEST(Model, BrokenFilesAreRefusedWithTheirName) {
  const struct {
    const char* name;
    std::function<void(tinygltf::Model&)> edit;
    const char* message;
  } cases[] = {
      {"index", [](tinygltf::Model& g) { g.buffers[0].data[36] = 9; }, "index 9"},
      {"lines", [](tinygltf::Model& g) { g.meshes[0].primitives[0].mode = TINYGLTF_MODE_LINE; },
       "not triangles"},
      {"short", [](tinygltf::Model& g) { g.accessors[0].count = 40; }, "past its buffer"},
      {"type", [](tinygltf::Model& g) { g.accessors[0].type = TINYGLTF_TYPE_VEC2; }, "float vec3"},
  };
  // Worked through: byte 36 is the low byte of the first index, so it becomes 9 with only 3
  // vertices present; a count of 40 positions needs 40 * 12 = 480 bytes from a view of 36. Each
  // fixture has its own file name, so the path looked for in the message belongs to that case
  // alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeFixture(c.name, c.edit);
    try {
      LoadModel(path);
      // Reached only if nothing was thrown. It does not end the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "loaded";
    } catch (const ModelError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  const std::string junk = (std::filesystem::temp_directory_path() / "ostrel_model_junk.glb").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // LoadModel opens the file.
  std::ofstream(junk) << "not a model";
  EXPECT_THROW(LoadModel(junk), ModelError);
  EXPECT_THROW(LoadModel("/nonexistent/model.glb"), ModelError);
}

// Files written into a folder of the test's own, removed with it also when the test fails.
class ModelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_model_" + std::to_string(::getpid()) + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string put(const std::string& name, const std::string& bytes) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file of `size` bytes that holds none on disk or in memory: a hole made by truncate.
  std::string sparse(const std::string& name, std::uintmax_t size) const {
    const std::string path = put(name, "");
    std::filesystem::resize_file(path, size);
    return path;
  }
  // JSON with `levels` arrays nested in the member "extras" of its top object.
  static std::string nested(int levels, const std::string& rest = "\"asset\":{\"version\":\"2.0\"}") {
    const auto n = static_cast<size_t>(levels);
    return "{" + rest + ",\"extras\":" + std::string(n, '[') + std::string(n, ']') + "}";
  }
  // A binary glTF of just a JSON chunk; `length` is what its chunk header claims.
  static std::string glb(const std::string& json, std::optional<uint32_t> length = std::nullopt) {
    std::string out = "glTF";
    auto u32 = [&out](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    u32(2);
    u32(static_cast<uint32_t>(20 + json.size()));
    u32(length.value_or(static_cast<uint32_t>(json.size())));
    out += "JSON" + json;
    return out;
  }

 private:
  std::filesystem::path dir_;
};

TEST_F(ModelFiles, HostileFilesAreRefusedBeforeTheyAreParsed) {
  const std::string deep =
      "JSON nested more than " + std::to_string(Engine::kMaxModelJsonDepth) + " levels deep";
  sparse("huge.bin", Engine::kMaxModelBytes);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      // 20,000 levels ran tinygltf out of stack.
      {put("deep.glb", glb(nested(20'000))), deep},
      {put("deep.gltf", nested(20'000)), deep},
      {put("past_limit.gltf", nested(Engine::kMaxModelJsonDepth)), deep},
      {sparse("huge.glb", Engine::kMaxModelBytes + 1),
       "the model file is " + std::to_string(Engine::kMaxModelBytes + 1) + " bytes; the limit is " +
           std::to_string(Engine::kMaxModelBytes) + " bytes"},
      {put("header.glb", std::string("glTF\x02\0\0\0\x14\0\0\0", 12)),
       "truncated: 12 bytes, too short for the 20-byte binary glTF header"},
      {put("chunk.glb", glb("{}", 0xfffffff0u)),
       "truncated: the JSON chunk of 4294967280 bytes runs past the end of the file (22 bytes)"},
      // The buffer a text model names counts towards the same limit.
      {put("buffer.gltf",
           "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"uri\":\"huge.bin\",\"byteLength\":" +
               std::to_string(Engine::kMaxModelBytes) + "}]}"),
       "bytes; the limit is "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      LoadModel(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const ModelError& e) {
      EXPECT_NE(std::string(e.what()).find("model '" + c.path + "': "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(ModelFiles, GoodModelsLoadByTheirFirstBytesAndUpToTheNestingLimit) {
  const std::string text = triangleBytes(false);
  ASSERT_EQ(text.front(), '{');
  const std::string body = text.substr(1, text.rfind('}') - 1);  // the members of its top object
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"binary.gltf", triangleBytes(true)},
      {"text.glb", text},
      // Nesting up to the limit is a model like any other; brackets in a string are no nesting.
      {"deep_extras.gltf", nested(Engine::kMaxModelJsonDepth - 1, body)},
      {"brackets.gltf", "{" + body + R"(,"extras":"\")" + std::string(100, '[') + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      EXPECT_EQ(LoadModel(put(c.name, c.bytes)).triangleCount(), 1u);
    } catch (const ModelError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(Model, LibraryReportsAFailedModelOnce) {
  Engine::ModelLibrary lib;
  std::string error;
  EXPECT_EQ(lib.get("/nonexistent/thing.glb", &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/thing.glb"), std::string::npos);
  // Emptied so that the second request can show it leaves the text alone: the failure is still
  // reported by nullptr, but the message is given the first time only.
  error.clear();
  EXPECT_EQ(lib.get("/nonexistent/thing.glb", &error), nullptr);
  EXPECT_TRUE(error.empty());
  const Model* a = lib.get("cone");
  ASSERT_NE(a, nullptr);
  // The same address comes back, so a repeated request shares the loaded model instead of making
  // another.
  EXPECT_EQ(lib.get("cone"), a);
}

}  // namespace
