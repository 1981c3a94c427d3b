/*
 * Builds triangle meshes in memory: basic solids, meshes from given triangles and height fields.
 * The solids are put together from a few helpers that append to the same mesh: quads, rings of
 * vertices, bands stitched between two rings, and discs. Helpers refer to vertices by index, so
 * the order in which rings are added fixes the numbers the stitching needs. The solids write their
 * normals directly, while given triangles and height fields get theirs from computeNormals().
 */
#include "platform/render/MeshData.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Engine {

namespace {
// The four corners go round the edge, and the quad is split along a-c. Each quad has its own
// vertices, so neighbouring faces can keep different normals and the edge stays sharp.
void addQuad(MeshData& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n) {
  const uint32_t base = static_cast<uint32_t>(m.positions.size());
  for (const Vector3& p : {a, b, c, d}) {
    m.positions.push_back(p);
    m.normals.push_back(n);
  }
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

// A ring of `segments` vertices at height y and radius r, with normals (nx*cos, ny, nz*sin).
void ring(MeshData& m, int segments, float y, float r, float normalY, float normalR) {
  // The loop includes `segments` itself, so the last vertex falls on the first one's place and a
  // ring takes segments + 1 entries. With 4 segments they lie at 0, 90, 180, 270 and 360 degrees.
  for (int i = 0; i <= segments; ++i) {
    const float a = 2.0f * Mathf::PI * static_cast<float>(i) / static_cast<float>(segments);
    m.positions.push_back({r * std::cos(a), y, r * std::sin(a)});
    m.normals.push_back(Vector3{normalR * std::cos(a), normalY, normalR * std::sin(a)}.normalized());
  }
}

// Joins two rings of equal segment count, given by their first vertex. With 4 segments and rings
// at 0 and 5, the first pair of triangles is 0, 5, 1 and 1, 5, 6. No index wraps round, because
// each ring repeats its first place at the end. ringA has to be the lower ring for the triangles
// to face outwards.
void stitch(MeshData& m, uint32_t ringA, uint32_t ringB, int segments) {
  for (int i = 0; i < segments; ++i) {
    const uint32_t a = ringA + static_cast<uint32_t>(i), b = ringB + static_cast<uint32_t>(i);
    m.indices.insert(m.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
  }
}

void disc(MeshData& m, int segments, float y, float r, float ny) {
  const uint32_t centre = static_cast<uint32_t>(m.positions.size());
  m.positions.push_back({0, y, 0});
  m.normals.push_back({0, ny, 0});
  // The rim gets vertices of its own with the disc's normal, so it does not share the side's
  // normals.
  ring(m, segments, y, r, ny, 0);
  for (int i = 0; i < segments; ++i)
    m.indices.insert(m.indices.end(),
                     {centre, centre + 1 + static_cast<uint32_t>(i), centre + 2 + static_cast<uint32_t>(i)});
}
}  // namespace

// Indices are used unchecked and must lie within positions.
void MeshData::computeNormals() {
  normals.assign(positions.size(), Vector3::zero());
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const Vector3 &a = positions[indices[t]], &b = positions[indices[t + 1]], &c = positions[indices[t + 2]];
    // Left unnormalised on purpose: its length is twice the triangle's area, so large triangles
    // weigh more in the sum.
    const Vector3 n = Vector3::cross(b - a, c - a);
    for (int k = 0; k < 3; ++k) normals[indices[t + k]] += n;
  }
  for (Vector3& n : normals) {
    n = n.normalized();
    // A vertex that no triangle uses, or whose triangles cancel out, still gets a unit normal.
    if (n == Vector3::zero()) n = Vector3::up();
  }
}

// Expects this mesh to hold one normal per position already, since the new ones go on the end.
void MeshData::append(const MeshData& part, const Matrix4x4& at) {
  const size_t base = positions.size();
  // Compared before positions grow. An empty mesh passes with 0 == 0, so the first part can bring
  // its colours; if either side lacks them later, the whole mesh loses them, because a partial
  // list would no longer match the vertices. The uvs follow the same rule with two floats per
  // vertex.
  const bool colored = part.colors.size() == part.positions.size() && colors.size() == base;
  const bool mapped = part.uvs.size() == 2 * part.positions.size() && uvs.size() == 2 * base;
  const Matrix4x4 inv = at.inverse();
  for (size_t i = 0; i < part.positions.size(); ++i) {
    positions.push_back(at.multiplyPoint(part.positions[i]));
    // The inverse transpose times n: column i of the inverse dotted with n.
    const Vector3 n = i < part.normals.size() ? part.normals[i] : Vector3::up();
    // Under a scale of (2, 1, 1) the normal (1, 1, 0) becomes (0.5, 1, 0), which stays
    // perpendicular to the stretched surface; multiplying by the matrix itself would not.
    const Vector3 t{inv.m[0][0] * n.x + inv.m[1][0] * n.y + inv.m[2][0] * n.z,
                    inv.m[0][1] * n.x + inv.m[1][1] * n.y + inv.m[2][1] * n.z,
                    inv.m[0][2] * n.x + inv.m[1][2] * n.y + inv.m[2][2] * n.z};
    const Vector3 u = t.normalized();
    normals.push_back(u == Vector3::zero() ? Vector3::up() : u);
  }
  if (colored)
    colors.insert(colors.end(), part.colors.begin(), part.colors.end());
  else
    colors.clear();
  if (mapped)
    uvs.insert(uvs.end(), part.uvs.begin(), part.uvs.end());
  else
    uvs.clear();
  for (uint32_t i : part.indices) indices.push_back(static_cast<uint32_t>(base) + i);
}

MeshData MeshData::box() {
  MeshData m;
  const float h = 0.5f;
  addQuad(m, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}, Vector3::back());
  addQuad(m, {h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, h}, Vector3::forward());
  addQuad(m, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-h, -h, -h}, Vector3::left());
  addQuad(m, {h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}, Vector3::right());
  addQuad(m, {-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}, Vector3::up());
  addQuad(m, {-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}, Vector3::down());
  return m;
}

MeshData MeshData::sphere(int segments, int rings) {
  MeshData m;
  for (int r = 0; r <= rings; ++r) {
    // Runs from the bottom pole to the top: with 2 rings the heights are -0.5, 0 and 0.5. Each
    // pole is a full ring of radius 0, which keeps the stride the same throughout. `rings` must be
    // at least 1, as it is the divisor.
    const float phi = Mathf::PI * static_cast<float>(r) / static_cast<float>(rings);
    ring(m, segments, -0.5f * std::cos(phi), 0.5f * std::sin(phi), -std::cos(phi), std::sin(phi));
  }
  const uint32_t stride = static_cast<uint32_t>(segments + 1);
  for (int r = 0; r < rings; ++r)
    stitch(m, static_cast<uint32_t>(r) * stride, static_cast<uint32_t>(r + 1) * stride, segments);
  return m;
}

MeshData MeshData::cylinder(int segments) {
  MeshData m;
  ring(m, segments, -0.5f, 0.5f, 0, 1);
  ring(m, segments, 0.5f, 0.5f, 0, 1);
  // The second ring starts at segments + 1, right after the first.
  stitch(m, 0, static_cast<uint32_t>(segments + 1), segments);
  disc(m, segments, -0.5f, 0.5f, -1);
  disc(m, segments, 0.5f, 0.5f, 1);
  return m;
}

MeshData MeshData::cone(int segments) {
  MeshData m;
  // Side normals lean up by the slope (radius 0.5 over height 1).
  ring(m, segments, -0.5f, 0.5f, 0.5f, 1);
  const uint32_t tip = static_cast<uint32_t>(m.positions.size());
  // The tip is a ring of radius 0 rather than a single vertex, so that each side keeps its own
  // normal there.
  ring(m, segments, 0.5f, 0.0f, 0.5f, 1);
  stitch(m, 0, tip, segments);
  disc(m, segments, -0.5f, 0.5f, -1);
  return m;
}

MeshData MeshData::capsule(float diameter, float height, int segments) {
  MeshData m;
  const float r = diameter * 0.5f;
  // A height below the diameter gives 0, and the result is a sphere of that diameter. Diameter 1
  // and height 2 give a radius of 0.5 and a half length of 0.5, so the poles lie at -1 and 1.
  const float half = std::fmax(height * 0.5f - r, 0.0f);  // half length of the straight part
  const int capRings = segments / 4 + 2;
  // Rings from the bottom pole to the top pole; the straight part joins the two equators.
  int rings = 0;
  for (int i = 0; i <= capRings; ++i, ++rings) {
    const float phi = 0.5f * Mathf::PI * static_cast<float>(i) / static_cast<float>(capRings);
    ring(m, segments, -half - r * std::cos(phi), r * std::sin(phi), -std::cos(phi), std::sin(phi));
  }
  for (int i = 0; i <= capRings; ++i, ++rings) {
    const float phi = 0.5f * Mathf::PI * static_cast<float>(i) / static_cast<float>(capRings);
    ring(m, segments, half + r * std::sin(phi), r * std::cos(phi), std::sin(phi), std::cos(phi));
  }
  const uint32_t stride = static_cast<uint32_t>(segments + 1);
  // With 16 segments there are 6 cap steps, 7 rings per cap, 14 rings in all and 13 bands between
  // them.
  for (int i = 0; i + 1 < rings; ++i)
    stitch(m, static_cast<uint32_t>(i) * stride, static_cast<uint32_t>(i + 1) * stride, segments);
  return m;
}

MeshData MeshData::fromTriangles(const std::vector<Vector3>& v, const std::vector<int>& t,
                                 const std::vector<Color>& c, const std::vector<float>& uv) {
  MeshData m;
  m.positions = v;
  if (c.size() == v.size()) m.colors = c;
  if (uv.size() == 2 * v.size()) m.uvs = uv;
  const int n = static_cast<int>(v.size());
  for (size_t i = 0; i + 2 < t.size(); i += 3) {
    // A triangle with an index out of range is left out, which computeNormals() depends on.
    if (t[i] < 0 || t[i] >= n || t[i + 1] < 0 || t[i + 1] >= n || t[i + 2] < 0 || t[i + 2] >= n) continue;
    m.indices.insert(m.indices.end(), {static_cast<uint32_t>(t[i]), static_cast<uint32_t>(t[i + 1]),
                                       static_cast<uint32_t>(t[i + 2])});
  }
  m.computeNormals();
  return m;
}

namespace {
// Rows r0 .. r1 - 1 of a height-field grid with their cells' triangles and normals.
MeshData heightRows(int res, const Vector3& size, const std::vector<float>& heights, int r0, int r1) {
  MeshData m;
  // With res 3 and size.x 10 the columns lie at 0, 5 and 10. A res of 1 would divide by zero;
  // gridFits() rules that out for both callers.
  const float step = 1.0f / static_cast<float>(res - 1);
  for (int r = r0; r < r1; ++r)
    for (int c = 0; c < res; ++c)
      m.positions.push_back(
          {static_cast<float>(c) * step * size.x,
           heights[static_cast<size_t>(r) * static_cast<size_t>(res) + static_cast<size_t>(c)] * size.y,
           static_cast<float>(r) * step * size.z});
  for (int r = 0; r + 1 < r1 - r0; ++r)
    for (int c = 0; c + 1 < res; ++c) {
      // Numbered from the first row of this slice, whereas the positions above use the row's place
      // in the whole grid.
      const uint32_t a = static_cast<uint32_t>(r * res + c), b = a + static_cast<uint32_t>(res);
      m.indices.insert(m.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  m.computeNormals();
  return m;
}
bool gridFits(int res, const std::vector<float>& heights) {
  return res >= 2 && heights.size() >= static_cast<size_t>(res) * static_cast<size_t>(res);
}
}  // namespace

MeshData MeshData::heightField(int res, const Vector3& size, const std::vector<float>& heights) {
  if (!gridFits(res, heights)) return {};
  return heightRows(res, size, heights, 0, res);
}

MeshData MeshData::heightFieldRows(int res, const Vector3& size, const std::vector<float>& heights, int first,
                                   int count) {
  if (!gridFits(res, heights) || first < 0 || count <= 0 || first + count > res) return {};
  // The rows either side share the cells whose triangles give the normals; the same triangles in
  // the same order as the whole grid's, so the normals come out bit for bit the same.
  const int r0 = std::max(first - 1, 0), r1 = std::min(first + count + 1, res);
  MeshData all = heightRows(res, size, heights, r0, r1);
  MeshData m;
  // With res 9, first 2 and count 3, rows 1 to 5 are built and entries 9 to 35 kept, which are
  // rows 2 to 4. The result carries positions and normals but no indices.
  const auto from = static_cast<std::ptrdiff_t>(first - r0) * res,
             to = from + static_cast<std::ptrdiff_t>(count) * res;
  m.positions.assign(all.positions.begin() + from, all.positions.begin() + to);
  m.normals.assign(all.normals.begin() + from, all.normals.begin() + to);
  return m;
}

}  // namespace Engine
