/*
 * Publishes signs of life for the ranks of a group. A Heartbeat thread opens a Pulse and beats it
 * with the current collective number until it is stopped; SharedPulse keeps those beats in a
 * mapped file, two 64-bit slots a rank, reached through atomic references. The thread shares
 * ownership of its stop state, so it can outlive the Heartbeat object.
 */
#include "platform/distributed/Heartbeat.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

namespace Engine::Distributed {

SharedPulse::SharedPulse(const GroupSettings& s)
    : rank_(s.rank), bytes_(2 * sizeof(int64_t) * static_cast<size_t>(s.worldSize)), map_(MAP_FAILED) {
  const std::string path = s.storeFolder + "/heartbeats";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat st {};
  // Every rank sizes it alike: whichever comes first makes it, zeros throughout.
  const bool ok =
      fd >= 0 && fstat(fd, &st) == 0 &&
      (static_cast<size_t>(st.st_size) >= bytes_ || ftruncate(fd, static_cast<off_t>(bytes_)) == 0);
  if (ok) map_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Saved before close, which could overwrite it.
  const int err = errno;
  if (fd >= 0) ::close(fd);
  if (!ok || map_ == MAP_FAILED)
    throw DistributedError("process group: cannot share heartbeats in " + path + ": " + std::strerror(err));
}

SharedPulse::~SharedPulse() { munmap(map_, bytes_); }

void SharedPulse::beat(long at) {
  // The number is stored before the counter rises, so a reader that sees a count above zero also
  // finds a number written.
  slot(rank_, 1).store(at);
  slot(rank_, 0).fetch_add(1);
}

int64_t SharedPulse::beats(int rank) { return slot(rank, 0).load(); }

std::optional<long> SharedPulse::at(int rank) {
  if (beats(rank) == 0) return std::nullopt;  // as a key not written yet
  return static_cast<long>(slot(rank, 1).load());
}

std::atomic_ref<int64_t> SharedPulse::slot(int rank, int field) {
  return std::atomic_ref<int64_t>(static_cast<int64_t*>(map_)[2 * rank + field]);
}

Heartbeat::Heartbeat(std::function<std::unique_ptr<Pulse>()> open,
                     std::shared_ptr<std::atomic<long>> sequence, std::chrono::milliseconds interval)
    : state_(std::make_shared<State>()) {
  auto state = state_;
  thread_ = std::thread([state, open = std::move(open), sequence, interval] {
    try {
      auto pulse = open();
      std::unique_lock lock(state->m);
      while (!state->stop) {
        // Beating without the lock lets stop() set its flag even while a beat hangs.
        lock.unlock();
        pulse->beat(sequence->load());
        lock.lock();
        state->cv.wait_for(lock, interval, [&] { return state->stop; });
      }
    } catch (const std::exception&) {
      // The store is gone: the collectives will find out and say why.
    }
  });
}

Heartbeat::~Heartbeat() {
  if (thread_.joinable()) stop(true);
}

// Call it once at most: after join or detach the thread is no longer joinable, which is also how
// the destructor knows to skip it.
void Heartbeat::stop(bool wait) {
  {
    std::lock_guard lock(state_->m);
    state_->stop = true;
  }
  state_->cv.notify_all();
  if (wait)
    thread_.join();
  else
    thread_.detach();
}

}  // namespace Engine::Distributed
