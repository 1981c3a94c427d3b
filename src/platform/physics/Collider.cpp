/*
 * Turns collider settings into Bullet shapes and keeps them registered with the PhysicsWorld.
 * Enabling a collider adds it; a setter stores its value and then calls shapeChanged, which
 * registers the collider afresh if physics_ is set. Each makeShape leaves out the centre offset,
 * which bounds adds through shapeCenter. Mesh and height field shapes read memory outside
 * themselves, so that memory has to outlive them.
 */
#include "platform/physics/Collider.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include "platform/core/GameObject.h"
#include "platform/core/World.h"

#include "platform/physics/BulletConvert.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace Engine {

Collider::Collider() = default;
// Copies settings only. The physics pointers, shape and Bullet object stay empty, so a clone
// shares no runtime state with its source.
Collider::Collider(const Collider& o) : Component(o), isTrigger_(o.isTrigger_), material_(o.material_) {}
Collider::~Collider() = default;

void Collider::OnEnable() { world().system<PhysicsWorld>().addCollider(*this); }

void Collider::OnDisable() {
  if (physics_) physics_->removeCollider(*this);
}

// Without a physics world there is nothing to rebuild, and a later makeShape reads the new
// settings. The local pointer keeps the second call independent of what removal does to physics_.
void Collider::shapeChanged() {
  if (!physics_) return;
  PhysicsWorld* p = physics_;
  p->removeCollider(*this);
  p->addCollider(*this);
}

void Collider::setIsTrigger(bool on) {
  if (on == isTrigger_) return;
  isTrigger_ = on;
  shapeChanged();
}

void Collider::setMaterial(const PhysicsMaterial& m) {
  material_ = m;
  shapeChanged();
}

// A compound owner in body_ wins at once. Otherwise the nearest body above is looked up, and one
// that is inactive or disabled counts as none.
Rigidbody* Collider::attachedRigidbody() const {
  if (body_) return body_;
  Rigidbody* rb = physics_ ? physics_->rigidbodyInParent(*this) : getComponentInParent<Rigidbody>();
  return rb && rb->isActiveAndEnabled() ? rb : nullptr;
}

Bounds Collider::bounds() const {
  btVector3 mn, mx;
  // Before registration there is no shape_, so a temporary one is built; s must live as long as
  // the reference to it.
  std::unique_ptr<btCollisionShape> s = shape_ ? nullptr : makeShape();
  const btCollisionShape& shape = shape_ ? *shape_ : *s;
  Vector3 center = transform().transformPoint(shapeCenter());
  // The transform holds position and rotation only, because makeShape has already applied any
  // scale it uses.
  shape.getAabb(bt::tf(center, transform().rotation()), mn, mx);
  return {bt::v(mn), bt::v(mx)};
}

namespace {
// Mirrored objects have negative scale, which would otherwise give negative extents and radii.
Vector3 absScale(const Collider& c) {
  Vector3 s = c.transform().lossyScale();
  return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}
}  // namespace

std::unique_ptr<btCollisionShape> BoxCollider::makeShape() const {
  // Bullet takes half extents: size (2, 1, 4) at scale (1, -2, 1) becomes (1, 1, 2).
  Vector3 h = Vector3::scale(size_, absScale(*this)) * 0.5f;
  return std::make_unique<btBoxShape>(bt::v(h));
}

std::unique_ptr<btCollisionShape> SphereCollider::makeShape() const {
  Vector3 s = absScale(*this);
  // A sphere cannot stretch into an ellipsoid, so the largest axis scale sets its radius.
  return std::make_unique<btSphereShape>(radius_ * std::max({s.x, s.y, s.z}));
}

std::unique_ptr<btCollisionShape> CapsuleCollider::makeShape() const {
  Vector3 s = absScale(*this);
  // Any direction other than 0 or 2 is treated as y.
  float along = direction_ == 0 ? s.x : (direction_ == 2 ? s.z : s.y);
  float across =
      direction_ == 0 ? std::max(s.y, s.z) : (direction_ == 2 ? std::max(s.x, s.y) : std::max(s.x, s.z));
  float r = radius_ * across;
  // Bullet's height runs between the cap centres. Height 2 and radius 0.5 at scale 1 leave 2 - 1 =
  // 1; doubling the x scale alone makes r 1 and cyl 0, a plain sphere.
  float cyl = std::max(0.0f, height_ * along - 2 * r);
  if (direction_ == 0) return std::make_unique<btCapsuleShapeX>(r, cyl);
  if (direction_ == 2) return std::make_unique<btCapsuleShapeZ>(r, cyl);
  return std::make_unique<btCapsuleShape>(r, cyl);
}

// --- MeshCollider ---

MeshCollider::MeshCollider() = default;
MeshCollider::MeshCollider(const MeshCollider& o)
    : Collider(o), vertices_(o.vertices_), triangles_(o.triangles_) {}
MeshCollider::~MeshCollider() = default;

void MeshCollider::setMesh(std::vector<Vector3> vertices, std::vector<int> triangles) {
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  shapeChanged();
}

namespace {
struct MeshData {
  std::vector<btVector3> vertices;
  std::vector<int> indices;
  btTriangleIndexVertexArray array;
};

// Bullet's mesh shape keeps pointers into the data; the shape's deleter keeps it alive.
struct OwningMeshShape : btBvhTriangleMeshShape {
  std::shared_ptr<void> keep;
  // The base constructor builds its search tree right away, so the mesh arrays must be filled
  // before this runs.
  OwningMeshShape(btStridingMeshInterface* m, std::shared_ptr<void> k)
      : btBvhTriangleMeshShape(m, true, true), keep(std::move(k)) {}
};
}  // namespace

std::unique_ptr<btCollisionShape> MeshCollider::makeShape() const {
  // Without a full triangle or any vertices the collider gets a shape that touches nothing.
  if (triangles_.size() < 3 || vertices_.empty()) return std::make_unique<btEmptyShape>();
  auto d = std::make_shared<MeshData>();
  // The sign of the scale is kept here, so a mirrored object mirrors its mesh.
  Vector3 s = transform().lossyScale();
  d->vertices.reserve(vertices_.size());
  for (const Vector3& p : vertices_) d->vertices.push_back(bt::v(Vector3::scale(p, s)));
  // Drops a trailing incomplete triangle: 8 indices become 6, which is two triangles.
  d->indices.assign(triangles_.begin(), triangles_.end() - static_cast<long>(triangles_.size() % 3));
  btIndexedMesh mesh;
  mesh.m_numTriangles = static_cast<int>(d->indices.size() / 3);
  // Raw pointers into the vectors: neither may grow from here on, or its storage could move.
  mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(d->indices.data());
  mesh.m_triangleIndexStride = 3 * sizeof(int);
  mesh.m_numVertices = static_cast<int>(d->vertices.size());
  mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(d->vertices.data());
  mesh.m_vertexStride = sizeof(btVector3);
  mesh.m_indexType = PHY_INTEGER;
  mesh.m_vertexType = PHY_FLOAT;
  d->array.addIndexedMesh(mesh, PHY_INTEGER);
  return std::make_unique<OwningMeshShape>(&d->array, d);
}

// --- HeightFieldCollider ---

HeightFieldCollider::HeightFieldCollider() = default;
// scaled_ is not copied; the clone fills its own buffer in makeShape.
HeightFieldCollider::HeightFieldCollider(const HeightFieldCollider& o)
    : Collider(o), res_(o.res_), size_(o.size_), heights_(o.heights_) {}
HeightFieldCollider::~HeightFieldCollider() = default;

void HeightFieldCollider::setHeights(int res, const Vector3& size, std::vector<float> heights) {
  res_ = res;
  size_ = size;
  heights_ = std::move(heights);
  shapeChanged();
}

// A grid of another length is ignored, since resizing needs a new shape through setHeights.
void HeightFieldCollider::updateHeights(const std::vector<float>& heights) {
  if (heights.size() != heights_.size()) return;
  heights_ = heights;
  if (scaled_.size() == heights_.size())
    for (size_t i = 0; i < heights_.size(); ++i) scaled_[i] = heights_[i] * size_.y;
}

void HeightFieldCollider::updateHeights(int xBase, int yBase, int cols, int rows, const float* block) {
  if (xBase < 0 || yBase < 0 || cols < 0 || rows < 0 || xBase + cols > res_ || yBase + rows > res_) return;
  // Until makeShape has sized scaled_, only the fractions are written, and makeShape later derives
  // the metres from them.
  const bool live = scaled_.size() == heights_.size();
  for (int r = 0; r < rows; ++r) {
    // With res_ 5, a block at column 1, row 2 has its second row at (2 + 1) * 5 + 1 = 16.
    const size_t at = static_cast<size_t>(yBase + r) * res_ + xBase;
    for (int c = 0; c < cols; ++c) {
      const float h = block[static_cast<size_t>(r) * cols + c];
      heights_[at + c] = h;
      if (live) scaled_[at + c] = h * size_.y;
    }
  }
}

// Bullet centres a height field on the middle of its bounds, so half the size moves the lowest
// corner onto the object's position.
Vector3 HeightFieldCollider::shapeCenter() const { return {size_.x * 0.5f, size_.y * 0.5f, size_.z * 0.5f}; }

std::unique_ptr<btCollisionShape> HeightFieldCollider::makeShape() const {
  // setHeights does not check the length; a mismatch ends here as an empty shape.
  if (res_ < 2 || heights_.size() != static_cast<size_t>(res_) * res_)
    return std::make_unique<btEmptyShape>();
  // The shape below keeps a pointer into scaled_, so the buffer must not be resized while that
  // shape is in use.
  scaled_.resize(heights_.size());
  for (size_t i = 0; i < heights_.size(); ++i) scaled_[i] = heights_[i] * size_.y;
  // Fixed bounds 0..size.y so that dents never move the shape's centre.
  auto shape =
      std::make_unique<btHeightfieldTerrainShape>(res_, res_, scaled_.data(), 0.0f, size_.y, 1, false);
  // Bullet spaces samples one unit apart: 5 samples over 1000 m need a factor of 1000 / 4 = 250. Y
  // stays 1 because scaled_ is already in metres.
  shape->setLocalScaling(
      btVector3(size_.x / static_cast<float>(res_ - 1), 1.0f, size_.z / static_cast<float>(res_ - 1)));
  return shape;
}

}  // namespace Engine
