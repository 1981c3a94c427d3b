/*
 * Expands a seed into two state words and derives each kind of draw from nextU32, so an added,
 * dropped or reordered draw shifts the results after it.
 */
#include "platform/core/Random.h"

namespace Engine {

namespace {
uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
}  // namespace

void Random::setSeed(uint64_t seed) {
  seed_ = seed;
  uint64_t x = seed;
  // The two outputs always differ, so the state cannot become all zero, where the generator would
  // stick.
  s_[0] = splitmix(x);
  s_[1] = splitmix(x);
}

// xoroshiro128+ upper half.
uint32_t Random::nextU32() {
  uint64_t s0 = s_[0], s1 = s_[1];
  uint64_t result = s0 + s1;
  s1 ^= s0;
  s_[0] = ((s0 << 24) | (s0 >> 40)) ^ s1 ^ (s1 << 16);
  s_[1] = (s1 << 37) | (s1 >> 27);
  return static_cast<uint32_t>(result >> 32);
}

int Random::range(int a, int b) {
  // An empty range uses up no draw.
  if (b <= a) return a;
  // 64 bits hold even the full int span. For range(0, 6), raw 0x80000000 gives 3.
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a);
  uint64_t r = (static_cast<uint64_t>(nextU32()) * span) >> 32;  // Lemire's multiply-shift
  return static_cast<int>(a + static_cast<int64_t>(r));
}

float Random::value() {
  // 24 random bits over 2^24 - 1 steps reach both 0 and 1 exactly.
  return static_cast<float>(nextU32() >> 8) / 16777215.0f;
}

float Random::range(float a, float b) { return a + (b - a) * value(); }

Vector3 Random::insideUnitSphere() {
  // Rejects points in the cube's corners, so the number of draws varies.
  for (;;) {
    Vector3 p{range(-1.0f, 1.0f), range(-1.0f, 1.0f), range(-1.0f, 1.0f)};
    if (p.sqrMagnitude() <= 1.0f) return p;
  }
}

}  // namespace Engine
