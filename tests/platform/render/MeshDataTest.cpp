#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/render/MeshData.h"

using namespace Engine;

namespace {
// Extents of the mesh along each axis and whether every index points at a vertex.
struct Shape {
  Vector3 min{1e9f, 1e9f, 1e9f}, max{-1e9f, -1e9f, -1e9f};
  bool indicesValid = true, normalsUnit = true;
};
Shape inspect(const MeshData& m) {
  Shape s;
  for (const Vector3& p : m.positions) {
    s.min = Vector3::min(s.min, p);
    s.max = Vector3::max(s.max, p);
  }
  for (uint32_t i : m.indices) s.indicesValid &= i < m.positions.size();
  for (const Vector3& n : m.normals) s.normalsUnit &= std::fabs(n.magnitude() - 1) < 1e-4f;
  return s;
}
}  // namespace

TEST(MeshData, PrimitivesFillTheirUnitBoxes) {
  struct Case {
    const char* name;
    MeshData mesh;
    Vector3 extent;
  } cases[] = {
      {"box", MeshData::box(), {1, 1, 1}},
      {"sphere", MeshData::sphere(), {1, 1, 1}},
      {"cylinder", MeshData::cylinder(), {1, 1, 1}},
      {"cone", MeshData::cone(), {1, 1, 1}},
      {"capsule 0.5 x 2", MeshData::capsule(0.5f, 2.0f), {0.5f, 2, 0.5f}},
      {"capsule shorter than wide", MeshData::capsule(1.0f, 0.5f), {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shape s = inspect(c.mesh);
    EXPECT_GT(c.mesh.triangleCount(), 0u);
    EXPECT_TRUE(s.indicesValid);
    EXPECT_TRUE(s.normalsUnit);
    EXPECT_EQ(c.mesh.normals.size(), c.mesh.positions.size());
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(s.max[k] - s.min[k], c.extent[k], 1e-3f) << "axis " << k;
      EXPECT_NEAR(s.max[k] + s.min[k], 0, 1e-3f) << "axis " << k;
    }
  }
}

TEST(MeshData, ConeTipIsUp) {
  const MeshData m = MeshData::cone();
  for (const Vector3& p : m.positions) {
    if (p.y > 0.49f) {
      EXPECT_NEAR(std::hypot(p.x, p.z), 0, 1e-5f);
    }
  }
}

TEST(MeshData, TrianglesWithBadIndicesAreDropped) {
  const MeshData m = MeshData::fromTriangles({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {0, 1, 2, 0, 1, 7, -1, 0, 1});
  ASSERT_EQ(m.triangleCount(), 1u);
  // Flat triangle in the ground plane: its normal is vertical.
  for (const Vector3& n : m.normals) EXPECT_NEAR(std::fabs(n.y), 1, 1e-5f);
}

TEST(MeshData, HeightFieldFollowsItsGrid) {
  // 3 x 3 grid, the middle raised to half the height; rows along z, columns along x.
  std::vector<float> h(9, 0.0f);
  h[4] = 0.5f;
  const MeshData m = MeshData::heightField(3, {10, 4, 20}, h);
  ASSERT_EQ(m.positions.size(), 9u);
  EXPECT_EQ(m.triangleCount(), 8u);
  EXPECT_EQ(m.positions[4], (Vector3{5, 2, 10}));
  EXPECT_EQ(m.positions[2], (Vector3{10, 0, 0}));
  EXPECT_EQ(m.positions[6], (Vector3{0, 0, 20}));
  EXPECT_TRUE(MeshData::heightField(3, {1, 1, 1}, {0, 0}).positions.empty());
}

TEST(MeshData, AppendedCopiesAreMovedAndStillLitFromTheirFaces) {
  MeshData part = MeshData::box();
  part.colors.assign(part.positions.size(), Color{1, 0, 0, 1});
  const Matrix4x4 at =
      Matrix4x4::TRS({5, 0, 0}, Quaternion::euler(0, 90, 0), {1, 2, 3});  // stretched and turned
  MeshData m;
  m.append(part, Matrix4x4::identity());
  m.append(part, at);
  ASSERT_EQ(m.triangleCount(), 2 * part.triangleCount());
  const Shape s = inspect(m);
  EXPECT_TRUE(s.indicesValid);
  EXPECT_TRUE(s.normalsUnit);
  // The turned copy spans 3 m along x around x = 5 (its z), 2 m in y.
  EXPECT_NEAR(s.max.x, 6.5f, 1e-4f);
  EXPECT_NEAR(s.max.y, 1.0f, 1e-4f);
  // Every face's normal stays square to the face's edges under the stretch.
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const Vector3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]],
                  c = m.positions[m.indices[t + 2]];
    const Vector3 n = m.normals[m.indices[t]];
    EXPECT_NEAR(Vector3::dot(n, (b - a).normalized()), 0, 1e-4f);
    EXPECT_NEAR(Vector3::dot(n, (c - a).normalized()), 0, 1e-4f);
  }
  EXPECT_EQ(m.colors.size(), m.positions.size());
  // A part without colours takes them away from the whole (no half-coloured mesh).
  m.append(MeshData::box(), at);
  EXPECT_TRUE(m.colors.empty());
}

TEST(MeshData, HeightFieldRowsMatchTheWholeGrid) {
  // A bumpy 9 x 9 grid: any run of rows comes out as the whole grid has it, normals included.
  std::vector<float> h(81);
  for (size_t i = 0; i < h.size(); ++i) h[i] = 0.5f + 0.4f * std::sin(static_cast<float>(i) * 1.7f);
  const Vector3 size{8, 2, 12};
  const MeshData all = MeshData::heightField(9, size, h);
  const struct { int first, count; } runs[] = {{0, 1}, {0, 9}, {3, 2}, {8, 1}, {4, 5}};
  for (const auto& run : runs) {
    SCOPED_TRACE(std::to_string(run.first) + "+" + std::to_string(run.count));
    const MeshData part = MeshData::heightFieldRows(9, size, h, run.first, run.count);
    ASSERT_EQ(part.positions.size(), static_cast<size_t>(run.count) * 9);
    for (size_t i = 0; i < part.positions.size(); ++i) {
      EXPECT_EQ(part.positions[i], all.positions[static_cast<size_t>(run.first) * 9 + i]);
      EXPECT_EQ(part.normals[i], all.normals[static_cast<size_t>(run.first) * 9 + i]);
    }
  }
  // Runs past the grid give nothing.
  EXPECT_TRUE(MeshData::heightFieldRows(9, size, h, 8, 2).positions.empty());
  EXPECT_TRUE(MeshData::heightFieldRows(9, size, h, -1, 2).positions.empty());
}
