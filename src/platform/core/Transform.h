// Position, rotation and scale of a game object in its parent's space, and the hierarchy.
// World values are computed from the chain of parents on each read, so they are never stale.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"

namespace Engine {

class GameObject;
class World;

enum class Space { World, Self };

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(&owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject& gameObject() const { return *owner_; }

  // --- local pose ---
  const Vector3& localPosition() const { return localPosition_; }
  const Quaternion& localRotation() const { return localRotation_; }
  const Vector3& localScale() const { return localScale_; }
  void setLocalPosition(const Vector3& p) {
    localPosition_ = p;
    touch();
  }
  void setLocalRotation(const Quaternion& q) {
    localRotation_ = q.normalized();
    touch();
  }
  void setLocalScale(const Vector3& s) {
    localScale_ = s;
    touch();
  }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void setLocalEulerAngles(const Vector3& e) { setLocalRotation(Quaternion::euler(e)); }

  // --- world pose ---
  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 lossyScale() const;
  void setPosition(const Vector3& p);
  void setRotation(const Quaternion& q);
  void setPositionAndRotation(const Vector3& p, const Quaternion& q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void setEulerAngles(const Vector3& e) { setRotation(Quaternion::euler(e)); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  Vector3 forward() const { return rotation() * Vector3::forward(); }
  // Turns the object so that its forward is f (up as given, made perpendicular).
  void setForward(const Vector3& f) { setRotation(Quaternion::lookRotation(f, Vector3::up())); }
  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

  // --- conversions ---
  Vector3 transformPoint(const Vector3& p) const;                                // local point -> world
  Vector3 inverseTransformPoint(const Vector3& p) const;                         // world point -> local
  Vector3 transformDirection(const Vector3& d) const { return rotation() * d; }  // no scale
  Vector3 inverseTransformDirection(const Vector3& d) const { return rotation().inverse() * d; }
  Vector3 transformVector(const Vector3& v) const;  // with scale
  Vector3 inverseTransformVector(const Vector3& v) const;

  // --- motion ---
  void translate(const Vector3& d, Space space = Space::Self);
  // Rotates by degrees about an axis in world or own space.
  void rotate(const Vector3& axis, float degrees, Space space = Space::Self);
  void rotate(const Vector3& eulers, Space space = Space::Self);
  void rotateAround(const Vector3& point, const Vector3& axis, float degrees);
  void lookAt(const Vector3& target, const Vector3& up = Vector3::up());

  // --- hierarchy ---
  Transform* parent() const { return parent_; }
  Transform& root();
  // Keeps the world pose when worldPositionStays, else keeps the local values.
  void setParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform& getChild(int index) const;  // ConfigError when out of range
  const std::vector<Transform*>& children() const { return children_; }
  int getSiblingIndex() const;
  void setSiblingIndex(int index);
  bool isChildOf(const Transform& other) const;
  // First descendant (depth first) with that name, or none.
  Transform* find(std::string_view name) const;

  // Change stamp: raised whenever this transform's local values or parent change. Physics
  // uses it to learn which colliders were moved by code.
  uint64_t stamp() const { return stamp_; }
  // Highest stamp from this transform up to, but not including, `stop` (nullptr: to the root).
  uint64_t hierarchyStamp(const Transform* stop = nullptr) const;
  // Writes a world pose without raising the stamp (physics writing back simulated bodies).
  void setWorldPoseSilently(const Vector3& p, const Quaternion& q);

 private:
  friend class GameObject;
  friend class World;
  void touch();
  void detach();
  void rotateInWorld(const Quaternion& r);  // world rotation becomes r * rotation()

  GameObject* owner_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
  uint64_t stamp_ = 0;
  bool queued_ = false;  // in the world's list of transforms changed since physics last looked
};

}  // namespace Engine
