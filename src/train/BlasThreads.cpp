#include "train/BlasThreads.h"

#include <dlfcn.h>

namespace Ostrel::Train {

void idleBlasThreads() {
  // Reached by name: which BLAS the system's alternatives select is only known at run time.
  using Shutdown = int (*)();
  static const auto shutdown = reinterpret_cast<Shutdown>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"));
  if (shutdown) shutdown();
}

}  // namespace Ostrel::Train
