// The concrete collider shapes.
#pragma once

#include <vector>

#include "platform/core/DrawId.h"
#include "platform/physics/Collider.h"

namespace Engine {

class BoxCollider : public Collider {
 public:
  const Vector3& center() const { return center_; }
  void setCenter(const Vector3& c) {
    center_ = c;
    shapeChanged();
  }
  const Vector3& size() const { return size_; }
  void setSize(const Vector3& s) {
    size_ = s;
    shapeChanged();
  }
  std::unique_ptr<btCollisionShape> makeShape() const override;
  Vector3 shapeCenter() const override { return center_; }
  OSTREL_CLONEABLE(BoxCollider)

 private:
  Vector3 center_;
  Vector3 size_ = Vector3::one();
};

class SphereCollider : public Collider {
 public:
  const Vector3& center() const { return center_; }
  void setCenter(const Vector3& c) {
    center_ = c;
    shapeChanged();
  }
  float radius() const { return radius_; }
  void setRadius(float r) {
    radius_ = r;
    shapeChanged();
  }
  std::unique_ptr<btCollisionShape> makeShape() const override;
  Vector3 shapeCenter() const override { return center_; }
  OSTREL_CLONEABLE(SphereCollider)

 private:
  Vector3 center_;
  float radius_ = 0.5f;
};

// A cylinder with half-sphere caps; `height` includes the caps.
class CapsuleCollider : public Collider {
 public:
  const Vector3& center() const { return center_; }
  void setCenter(const Vector3& c) {
    center_ = c;
    shapeChanged();
  }
  float radius() const { return radius_; }
  void setRadius(float r) {
    radius_ = r;
    shapeChanged();
  }
  float height() const { return height_; }
  void setHeight(float h) {
    height_ = h;
    shapeChanged();
  }
  // Axis of the capsule: 0 = x, 1 = y, 2 = z.
  int direction() const { return direction_; }
  void setDirection(int d) {
    direction_ = d;
    shapeChanged();
  }
  std::unique_ptr<btCollisionShape> makeShape() const override;
  Vector3 shapeCenter() const override { return center_; }
  OSTREL_CLONEABLE(CapsuleCollider)

 private:
  Vector3 center_;
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

// Static triangle mesh in the object's local space. Only for colliders without a Rigidbody.
class MeshCollider : public Collider {
 public:
  MeshCollider();
  MeshCollider(const MeshCollider& o);
  ~MeshCollider() override;
  void setMesh(std::vector<Vector3> vertices, std::vector<int> triangles);
  const std::vector<Vector3>& vertices() const { return vertices_; }
  const std::vector<int>& triangles() const { return triangles_; }
  std::unique_ptr<btCollisionShape> makeShape() const override;
  // Names the mesh the viewer draws for this collider.
  const DrawId& drawId() const { return drawId_; }
  OSTREL_CLONEABLE(MeshCollider)

 private:
  DrawId drawId_;
  std::vector<Vector3> vertices_;
  std::vector<int> triangles_;
};

// A res x res grid of heights, each a fraction 0..1 of `size.y`; the object's position is
// the grid corner of lowest x and z. Row r runs along z, column c along x.
class HeightFieldCollider : public Collider {
 public:
  HeightFieldCollider();
  HeightFieldCollider(const HeightFieldCollider& o);
  ~HeightFieldCollider() override;
  // Rebuilds the field; heights.size() must be res * res.
  void setHeights(int res, const Vector3& size, std::vector<float> heights);
  // Writes part of the grid in place; Bullet reads the same memory, so no rebuild is needed.
  void updateHeights(const std::vector<float>& heights);
  // Writes a block of `rows` x `cols` heights (row after row) at column xBase, row yBase in
  // place; a block that does not fit the grid is ignored.
  void updateHeights(int xBase, int yBase, int cols, int rows, const float* block);
  int resolution() const { return res_; }
  const Vector3& size() const { return size_; }
  const std::vector<float>& heights() const { return heights_; }
  std::unique_ptr<btCollisionShape> makeShape() const override;
  Vector3 shapeCenter() const override;
  // Names the mesh the viewer draws for this field.
  const DrawId& drawId() const { return drawId_; }
  OSTREL_CLONEABLE(HeightFieldCollider)

 private:
  DrawId drawId_;
  int res_ = 0;
  Vector3 size_;
  std::vector<float> heights_;
  mutable std::vector<float> scaled_;  // metres, as Bullet reads them
};

}  // namespace Engine
