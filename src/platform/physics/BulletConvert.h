// Conversions between engine and Bullet types (private to the physics folder).
#pragma once

#include <btBulletDynamicsCommon.h>

#include "platform/core/Math.h"

namespace Engine::bt {

inline btVector3 v(const Vector3& a) { return {a.x, a.y, a.z}; }
inline Vector3 v(const btVector3& a) { return {a.x(), a.y(), a.z()}; }
inline btQuaternion q(const Quaternion& a) { return {a.x, a.y, a.z, a.w}; }
inline Quaternion q(const btQuaternion& a) { return {a.x(), a.y(), a.z(), a.w()}; }
inline btTransform tf(const Vector3& p, const Quaternion& r) { return btTransform(q(r), v(p)); }

}  // namespace Engine::bt
