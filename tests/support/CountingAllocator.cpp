/*
 * Routes global new and delete through malloc and free, adding one to a shared atomic total for
 * each request, which tests read before and after the work they measure.
 */
#include "support/CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

namespace Ostrel::Testing {
long allocationCount() { return allocations.load(); }
#if defined(__SANITIZE_ADDRESS__)
bool countsAllocations() { return false; }
#else
bool countsAllocations() { return true; }
#endif
}  // namespace Ostrel::Testing

#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t n) {
  ++allocations;
  // malloc(0) may return null, which would look like exhaustion here.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
