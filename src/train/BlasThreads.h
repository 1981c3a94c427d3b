// The BLAS thread pool between learning phases.
#pragma once

namespace Ostrel::Train {

// Ends OpenBLAS's worker threads, which otherwise go on spinning for a while after each
// matrix product (during collection they took 31 % of the CPU samples, on the cores the
// worlds step on). The next product starts them again, at the cost of a few milliseconds per
// update. Does nothing when the BLAS in use is not OpenBLAS. Call it only while no BLAS call
// is running.
void idleBlasThreads();

}  // namespace Ostrel::Train
