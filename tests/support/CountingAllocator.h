// Counts heap allocations of a test executable, to check that per-step paths allocate nothing.
// Link CountingAllocator.cpp into the executable: it replaces the global operator new.
#pragma once

namespace Ostrel::Testing {
// Allocations since the program started.
long allocationCount();
// False under AddressSanitizer, which owns operator new: there nothing is counted.
bool countsAllocations();
}  // namespace Ostrel::Testing
