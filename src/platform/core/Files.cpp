#include "platform/core/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace Engine {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, std::string_view reason) {
  throw FileError(path, std::string(reason));
}

[[noreturn]] void failErrno(const fs::path& path, std::string_view doing, int err) {
  fail(path, std::string(doing) + " (" + std::strerror(err) + ")");
}

void writeAll(int fd, std::string_view bytes, const fs::path& shown) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failErrno(shown, "write failed", errno);
    }
    if (n == 0) fail(shown, "write failed (no progress)");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The file a write to `target` replaces: a link is followed so that the link itself stays.
fs::path resolveTarget(const fs::path& target) {
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(target, ec);
  if (ec || link.type() != fs::file_type::symlink) return target;
  const fs::path real = fs::canonical(target, ec);
  if (ec) fail(target, "is a symbolic link to nothing (" + ec.message() + ")");
  return real;
}

// Refuses a target that exists and is not a regular file; returns its mode bits when it exists.
bool existingMode(const fs::path& target, const fs::path& shown, mode_t& mode) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    failErrno(shown, "cannot be checked", errno);
  }
  if (S_ISDIR(st.st_mode)) fail(shown, "is a directory");
  if (!S_ISREG(st.st_mode)) fail(shown, "is not a regular file");
  mode = st.st_mode & 07777;
  return true;
}

std::atomic<unsigned> tempCounter{0};

constexpr std::string_view kTempEnd = ".tmp";

// ".NAME.PID-N.tmp": hidden, beside its target, and named by the process that writes it.
std::string temporaryName(const std::string& target, long pid, unsigned n) {
  return "." + target + "." + std::to_string(pid) + "-" + std::to_string(n) + std::string(kTempEnd);
}

bool allDigits(std::string_view s) {
  return !s.empty() && s.size() <= 18 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a write to `target` replaces, checked by the rules every atomic write follows.
struct Destination {
  fs::path real;    // the file itself, links followed
  fs::path folder;  // where its temporary goes
  bool exists = false;
  mode_t mode = 0;  // of the existing file
};

Destination destinationOf(const fs::path& target) {
  Destination d;
  d.real = resolveTarget(target);
  d.exists = existingMode(d.real, target, d.mode);
  if (d.real.filename().empty()) fail(target, "is not a file name");
  d.folder = d.real.has_parent_path() ? d.real.parent_path() : fs::path(".");
  return d;
}

}  // namespace

void checkWritableTarget(const fs::path& target) {
  const Destination d = destinationOf(target);
  // Also refuses a missing folder and a read-only file system; lets root pass, as open() would.
  if (::access(d.folder.c_str(), W_OK | X_OK) != 0) {
    const int err = errno;
    failErrno(target, "cannot create a file in " + d.folder.string(), err);
  }
}

std::string abandonedTemporaryTarget(const std::string& fileName) {
  std::string_view s = fileName;
  if (s.size() < 2 || s.front() != '.' || !s.ends_with(kTempEnd)) return "";
  s = s.substr(1, s.size() - 1 - kTempEnd.size());
  const size_t dot = s.rfind('.'), dash = s.rfind('-');
  if (dot == std::string_view::npos || dot == 0 || dash == std::string_view::npos || dash < dot) return "";
  const std::string_view pid = s.substr(dot + 1, dash - dot - 1), n = s.substr(dash + 1);
  if (!allDigits(pid) || !allDigits(n)) return "";
  // A process that still runs (or runs as another user: EPERM) may still be writing it.
  const long id = std::stol(std::string(pid));
  if (id <= 0 || ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH) return "";
  return std::string(s.substr(0, dot));
}

// --- AtomicFile ---

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
  const Destination d = destinationOf(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path temp = d.folder / temporaryName(d.real.filename().string(), ::getpid(), tempCounter++);
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = temp;
      break;
    }
    if (errno != EEXIST) failErrno(target_, "cannot create a temporary file in " + d.folder.string(), errno);
  }
  if (fd_ < 0) fail(target_, "cannot find a free temporary name in " + d.folder.string());
  // The new file keeps the permissions of the one it replaces.
  if (d.exists && ::fchmod(fd_, d.mode) != 0) {
    const int err = errno;
    discard();
    failErrno(target_, "cannot set the permissions of the temporary file", err);
  }
  target_ = d.real;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) fail(target_, "write after commit");
  try {
    writeAll(fd_, bytes, target_);
  } catch (...) {
    discard();
    throw;
  }
}

void AtomicFile::commit() {
  if (fd_ < 0) fail(target_, "commit without an open file");
  auto failHere = [&](std::string_view doing) {
    const int err = errno;
    discard();
    failErrno(target_, doing, err);
  };
  if (::fsync(fd_) != 0) failHere("flushing to disk failed");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) failHere("closing failed");
  // Checked again: something may have taken the name while the file was written.
  mode_t mode = 0;
  try {
    existingMode(target_, target_, mode);
  } catch (...) {
    discard();
    throw;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) failHere("cannot be replaced");
  temp_.clear();
  // The rename itself reaches the disk with the folder; a folder that cannot be synced is no
  // reason to report a complete file as failed.
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void writeFileAtomic(const fs::path& target, std::string_view bytes) {
  AtomicFile file(target);
  file.write(bytes);
  file.commit();
}

// --- StreamFile ---

StreamFile::StreamFile(fs::path path, Mode mode) : path_(std::move(path)) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail(path_, "is a directory");
  fd_ = ::open(path_.c_str(), flags, 0666);
  if (fd_ < 0) failErrno(path_, "cannot be opened for writing", errno);
}

StreamFile::~StreamFile() {
  if (fd_ >= 0) ::close(fd_);
}

void StreamFile::write(std::string_view bytes) {
  if (fd_ < 0) fail(path_, "write after close");
  writeAll(fd_, bytes, path_);
}

void StreamFile::flush() {
  if (fd_ < 0) return;
  // Pipes and terminals cannot be synced (EINVAL); their writes have already failed or not.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
    failErrno(path_, "flushing to disk failed", errno);
}

void StreamFile::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) failErrno(path_, "closing failed", errno);
}

// --- reading ---

namespace {

// An open descriptor of a regular file and its size, or a FileError.
int openRegular(const fs::path& path, std::string_view what, std::uintmax_t& size) {
  // Non-blocking so that a pipe in the way is refused instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) failErrno(path, "cannot be opened", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    failErrno(path, "cannot check the " + std::string(what), err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(path, std::string(S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file") + ", not a " +
                   std::string(what));
  }
  size = static_cast<std::uintmax_t>(st.st_size);
  return fd;
}

}  // namespace

std::uintmax_t regularFileSize(const fs::path& path, std::string_view what) {
  std::uintmax_t size = 0;
  ::close(openRegular(path, what, size));
  return size;
}

std::string readFileLimited(const fs::path& path, std::uintmax_t maxBytes, std::string_view what) {
  std::uintmax_t size = 0;
  const int fd = openRegular(path, what, size);
  auto tooLarge = [&](std::uintmax_t bytes, bool atLeast) {
    ::close(fd);
    fail(path, "the " + std::string(what) + " is " + (atLeast ? "over " : "") + std::to_string(bytes) +
                   " bytes; the limit is " + std::to_string(maxBytes) + " bytes");
  };
  if (size > maxBytes) tooLarge(size, false);
  const std::uintmax_t cap = maxBytes < SIZE_MAX - 1 ? maxBytes + 1 : SIZE_MAX - 1;
  std::string text(static_cast<size_t>(size), '\0');
  size_t got = 0;
  // Reads to the end, not just the size seen before: a file still growing is caught at the cap.
  for (;;) {
    if (got == text.size()) {
      if (text.size() > maxBytes) tooLarge(maxBytes, true);
      text.resize(static_cast<size_t>(std::min<std::uintmax_t>(text.size() + 4096, cap)));
    }
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      failErrno(path, "reading the " + std::string(what) + " failed", err);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

}  // namespace Engine
