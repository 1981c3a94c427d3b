/*
 * Builds, blends and takes apart rotations, and composes and inverts affine matrices. toMatrix3
 * expands a quaternion for eulerAngles, rotate and TRS, while fromMatrix3 goes the other way for
 * lookRotation. The interpolators rely on q and -q being the same rotation and flip a sign to take
 * the shorter arc. rotateTowards turns a limit in degrees into a fraction for slerpUnclamped.
 * Degenerate directions give the identity instead of NaN, and a singular matrix inverts to all
 * zeros.
 */
#include "platform/core/Math.h"

namespace Engine {

namespace {
// Rotation matrix of a unit quaternion, rows as in Matrix4x4.
void toMatrix3(const Quaternion& q, float r[3][3]) {
  // The diagonal relies on xx + yy + zz + ww = 1, so another length would not give a pure
  // rotation; rotate and TRS pass their quaternion in unnormalised.
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  r[0][0] = 1 - 2 * (yy + zz);
  r[0][1] = 2 * (xy - wz);
  r[0][2] = 2 * (xz + wy);
  r[1][0] = 2 * (xy + wz);
  r[1][1] = 1 - 2 * (xx + zz);
  r[1][2] = 2 * (yz - wx);
  r[2][0] = 2 * (xz - wy);
  r[2][1] = 2 * (yz + wx);
  r[2][2] = 1 - 2 * (xx + yy);
}

// Quaternion of an orthonormal rotation matrix whose columns are the local axes.
Quaternion fromMatrix3(const float r[3][3]) {
  Quaternion q;
  float trace = r[0][0] + r[1][1] + r[2][2];
  // In each branch s is four times the component taken from the diagonal. Picking one of at least
  // 0.5 keeps s at 2 or more, away from division by nearly zero. A half turn about y has the
  // diagonal -1, 1, -1: the third branch gives s = 4, y = 1, w = 0.
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q.w = 0.25f * s;
    q.x = (r[2][1] - r[1][2]) / s;
    q.y = (r[0][2] - r[2][0]) / s;
    q.z = (r[1][0] - r[0][1]) / s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2;
    q.w = (r[2][1] - r[1][2]) / s;
    q.x = 0.25f * s;
    q.y = (r[0][1] + r[1][0]) / s;
    q.z = (r[0][2] + r[2][0]) / s;
  } else if (r[1][1] > r[2][2]) {
    float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2;
    q.w = (r[0][2] - r[2][0]) / s;
    q.x = (r[0][1] + r[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (r[1][2] + r[2][1]) / s;
  } else {
    float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2;
    q.w = (r[1][0] - r[0][1]) / s;
    q.x = (r[0][2] + r[2][0]) / s;
    q.y = (r[1][2] + r[2][1]) / s;
    q.z = 0.25f * s;
  }
  return q.normalized();
}

float wrap360(float degrees) {
  // A pitch of -10 comes back as 350.
  float r = Mathf::repeat(degrees, 360.0f);
  return r >= 360.0f ? 0.0f : r;
}
}  // namespace

Quaternion Quaternion::angleAxis(float degrees, const Vector3& axis) {
  Vector3 n = axis.normalized();
  if (n == Vector3::zero()) return identity();
  // A quaternion holds half the angle: 90 degrees about up gives (0, 0.707, 0, 0.707).
  float half = degrees * Mathf::Deg2Rad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::euler(float x, float y, float z) {
  // Roll (z) first, then pitch (x), then yaw (y): q = qy * qx * qz.
  return angleAxis(y, Vector3::up()) * angleAxis(x, Vector3::right()) * angleAxis(z, Vector3::forward());
}

Quaternion Quaternion::lookRotation(const Vector3& forward, const Vector3& up) {
  Vector3 f = forward.normalized();
  if (f == Vector3::zero()) return identity();
  Vector3 r = Vector3::cross(up, f).normalized();
  if (r == Vector3::zero()) {
    // Up parallel to forward: turn from +z onto forward by the shortest arc.
    return fromToRotation(Vector3::forward(), f);
  }
  // Already unit length, since f and r are perpendicular unit vectors.
  Vector3 u = Vector3::cross(f, r);
  const float m[3][3] = {{r.x, u.x, f.x}, {r.y, u.y, f.y}, {r.z, u.z, f.z}};
  return fromMatrix3(m);
}

Quaternion Quaternion::fromToRotation(const Vector3& from, const Vector3& to) {
  Vector3 a = from.normalized(), b = to.normalized();
  if (a == Vector3::zero() || b == Vector3::zero()) return identity();
  float d = Vector3::dot(a, b);
  if (d >= 1.0f - 1e-6f) return identity();
  // Opposite vectors have a vanishing cross product, so any perpendicular axis serves for the half
  // turn. Crossing with right fails when a lies along x; up then takes over.
  if (d <= -1.0f + 1e-6f) {
    Vector3 axis = Vector3::cross(Vector3::right(), a);
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::cross(Vector3::up(), a);
    return angleAxis(180.0f, axis);
  }
  Vector3 c = Vector3::cross(a, b);
  // (a x b, 1 + d) is the wanted quaternion times 2 cos(half angle), so normalising is enough.
  // From +x to +y, (0, 0, 1, 1) becomes 90 degrees about z.
  return Quaternion{c.x, c.y, c.z, 1.0f + d}.normalized();
}

Quaternion Quaternion::slerpUnclamped(const Quaternion& a, const Quaternion& bIn, float t) {
  Quaternion b = bIn;
  float cosTheta = dot(a, b);
  if (cosTheta < 0) {  // shorter arc
    b = {-b.x, -b.y, -b.z, -b.w};
    cosTheta = -cosTheta;
  }
  float wa, wb;
  // Here theta is below about 1.8 degrees and sin(theta) nears zero as a divisor; linear weights
  // are close enough, and normalising restores the length.
  if (cosTheta > 0.9995f) {
    wa = 1 - t;
    wb = t;
  } else {
    float theta = std::acos(Mathf::clamp(cosTheta, -1.0f, 1.0f));
    float s = std::sin(theta);
    wa = std::sin((1 - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  return Quaternion{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w}
      .normalized();
}

Quaternion Quaternion::slerp(const Quaternion& a, const Quaternion& b, float t) {
  return slerpUnclamped(a, b, Mathf::clamp01(t));
}

Quaternion Quaternion::lerp(const Quaternion& a, const Quaternion& bIn, float t) {
  t = Mathf::clamp01(t);
  Quaternion b = bIn;
  if (dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
  return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                    a.w + (b.w - a.w) * t}
      .normalized();
}

float Quaternion::angle(const Quaternion& a, const Quaternion& b) {
  float d = std::fmin(std::fabs(dot(a, b)), 1.0f);
  // Turns below about 0.16 degrees count as none, which makes rotateTowards land exactly on its
  // target.
  return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(d) * Mathf::Rad2Deg;
}

Quaternion Quaternion::rotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
  float a = angle(from, to);
  if (a == 0.0f) return to;
  // With 90 degrees to go and 30 allowed, t is 1/3. A negative limit gives a negative t and turns
  // away from the target.
  return slerpUnclamped(from, to, std::fmin(1.0f, maxDegrees / a));
}

Vector3 Quaternion::eulerAngles() const {
  // R = Ry(y) Rx(x) Rz(z): m12 = -sin x, m02/m22 give y, m10/m11 give z.
  float r[3][3];
  toMatrix3(normalized(), r);
  float sx = Mathf::clamp(-r[1][2], -1.0f, 1.0f);
  float ex, ey, ez;
  // Within about 0.26 degrees of straight up or down, cos x is nearly zero and so are both
  // arguments of these atan2 calls.
  if (std::fabs(sx) < 0.99999f) {
    ex = std::asin(sx);
    ey = std::atan2(r[0][2], r[2][2]);
    ez = std::atan2(r[1][0], r[1][1]);
  } else {  // gimbal lock: put all the turn about the vertical into yaw
    ex = sx > 0 ? Mathf::PI / 2 : -Mathf::PI / 2;
    ey = std::atan2(-r[2][0], r[0][0]);
    ez = 0;
  }
  return {wrap360(ex * Mathf::Rad2Deg), wrap360(ey * Mathf::Rad2Deg), wrap360(ez * Mathf::Rad2Deg)};
}

void Quaternion::toAngleAxis(float& degrees, Vector3& axis) const {
  Quaternion q = normalized();
  // Keeps the angle within 0 to 180: 270 degrees about up reads back as 90 about down.
  if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
  degrees = 2.0f * std::acos(Mathf::clamp(q.w, -1.0f, 1.0f)) * Mathf::Rad2Deg;
  float s = std::sqrt(std::fmax(0.0f, 1.0f - q.w * q.w));
  axis = s < 1e-6f ? Vector3::right() : Vector3{q.x / s, q.y / s, q.z / s};
}

Matrix4x4 Matrix4x4::translate(const Vector3& t) {
  Matrix4x4 r;
  r.m[0][3] = t.x;
  r.m[1][3] = t.y;
  r.m[2][3] = t.z;
  return r;
}

Matrix4x4 Matrix4x4::rotate(const Quaternion& q) {
  Matrix4x4 r;
  float m3[3][3];
  toMatrix3(q, m3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m3[i][j];
  return r;
}

Matrix4x4 Matrix4x4::scale(const Vector3& s) {
  Matrix4x4 r;
  r.m[0][0] = s.x;
  r.m[1][1] = s.y;
  r.m[2][2] = s.z;
  return r;
}

Matrix4x4 Matrix4x4::TRS(const Vector3& t, const Quaternion& q, const Vector3& s) {
  Matrix4x4 r;
  float m3[3][3];
  toMatrix3(q, m3);
  const float sc[3] = {s.x, s.y, s.z};
  // Scaling column j by sc[j] equals translate * rotate * scale: a point is scaled, then turned,
  // then moved.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m3[i][j] * sc[j];
  r.m[0][3] = t.x;
  r.m[1][3] = t.y;
  r.m[2][3] = t.z;
  return r;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += m[i][k] * o.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

Matrix4x4 Matrix4x4::inverse() const {
  // Invert the 3x3 part by cofactors, then the translation.
  const float a = m[0][0], b = m[0][1], c = m[0][2];
  const float d = m[1][0], e = m[1][1], f = m[1][2];
  const float g = m[2][0], h = m[2][1], i = m[2][2];
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const float det = a * A + b * B + c * C;
  Matrix4x4 r;
  // A zero scale on one axis ends here, and so does a uniform scale of 1e-7, whose determinant is
  // 1e-21.
  if (std::fabs(det) < 1e-20f) {
    for (auto& row : r.m)
      for (float& v : row) v = 0;
    return r;
  }
  const float inv = 1.0f / det;
  r.m[0][0] = A * inv;
  r.m[0][1] = -(b * i - c * h) * inv;
  r.m[0][2] = (b * f - c * e) * inv;
  r.m[1][0] = B * inv;
  r.m[1][1] = (a * i - c * g) * inv;
  r.m[1][2] = -(a * f - c * d) * inv;
  r.m[2][0] = C * inv;
  r.m[2][1] = -(a * h - b * g) * inv;
  r.m[2][2] = (a * e - b * d) * inv;
  // Undoing p' = Mp + t gives p = M^-1 p' - M^-1 t, so the 3x3 part of r must be filled in before
  // this.
  const Vector3 t{m[0][3], m[1][3], m[2][3]};
  const Vector3 it = r.multiplyVector(t);
  r.m[0][3] = -it.x;
  r.m[1][3] = -it.y;
  r.m[2][3] = -it.z;
  r.m[3][0] = r.m[3][1] = r.m[3][2] = 0;
  r.m[3][3] = 1;
  return r;
}

}  // namespace Engine
