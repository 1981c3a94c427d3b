// The trainer's own random numbers (action noise, minibatch order): xoshiro256** seeded by
// splitmix64, normal draws by Box-Muller. Written out here rather than taken from <random>, so
// that the sequence, and its saved state, are the same with any standard library.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace Ostrel::Train {

class Rng {
 public:
  explicit Rng(uint64_t seed = 1) {
    uint64_t x = seed;
    for (auto& w : s_) w = splitmix(x);
  }
  uint64_t next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform integer in [0, n).
  uint64_t below(uint64_t n) { return n ? next() % n : 0; }
  double normal() {
    if (haveSpare_) {
      haveSpare_ = false;
      return spare_;
    }
    double u = 0;
    while (u <= 0) u = uniform();
    const double v = uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    spare_ = r * std::sin(2.0 * M_PI * v);
    haveSpare_ = true;
    return r * std::cos(2.0 * M_PI * v);
  }
  // Fisher-Yates.
  void shuffle(std::vector<int>& v) {
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
  }

  std::string toText() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%llx,%llx,%llx,%llx,%d,%a", static_cast<unsigned long long>(s_[0]),
                  static_cast<unsigned long long>(s_[1]), static_cast<unsigned long long>(s_[2]),
                  static_cast<unsigned long long>(s_[3]), haveSpare_ ? 1 : 0, spare_);
    return buf;
  }
  static Rng fromText(const std::string& text) {
    Rng r;
    unsigned long long a = 0, b = 0, c = 0, d = 0;
    int spare = 0;
    double value = 0;
    if (std::sscanf(text.c_str(), "%llx,%llx,%llx,%llx,%d,%la", &a, &b, &c, &d, &spare, &value) != 6)
      throw std::invalid_argument("not a random generator state: '" + text + "'");
    r.s_[0] = a;
    r.s_[1] = b;
    r.s_[2] = c;
    r.s_[3] = d;
    r.haveSpare_ = spare != 0;
    r.spare_ = value;
    return r;
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  uint64_t s_[4]{};
  bool haveSpare_ = false;
  double spare_ = 0;
};

}  // namespace Ostrel::Train
