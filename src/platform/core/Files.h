// Reading and writing whole files safely: a file the program writes is either the complete new
// content or the old file untouched, and a file it reads is checked for kind and size before a
// byte of it is held in memory. Every failure throws std::runtime_error naming the path and the
// reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace Engine {

// What every function here throws: the message starts with the path.
class FileError : public std::runtime_error {
 public:
  FileError(const std::filesystem::path& path, std::string reason)
      : std::runtime_error(path.string() + ": " + reason), path_(path), reason_(std::move(reason)) {}
  const std::filesystem::path& path() const { return path_; }
  // The message without the path, for callers that name the file their own way.
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  std::string reason_;
};

// Replaces `target` with `bytes` all at once: written to a temporary file in the target's folder,
// every write checked, flushed to disk (fsync) and renamed over the target only when complete.
// A target that exists and is not a regular file (a directory, a device, a pipe) is refused and
// left alone; a symbolic link is written through (the file it names is replaced). On failure
// the temporary is removed and the old file stays as it was.
void writeFileAtomic(const std::filesystem::path& target, std::string_view bytes);

// Whether writeFileAtomic and AtomicFile could replace `target` now, by the same rules, without
// creating or touching anything: throws the FileError they would (a target that is not a regular
// file, a link to nothing) or one for a folder that is missing, is not a folder or cannot be
// written. For outputs written at the end of a long run, checked before it starts.
void checkWritableTarget(const std::filesystem::path& target);

// For the name of a temporary file that AtomicFile left in a folder (".NAME.PID-N.tmp") when its
// process is no longer running (it was killed while writing): NAME, the file it stood in for.
// "" for any other name and for a temporary whose process still runs. Lets a program remove what
// its own interrupted writes left behind, and only that.
std::string abandonedTemporaryTarget(const std::string& fileName);

// The same guarantees for a file written in pieces: open, write as often as needed, commit.
// Destroyed without commit() (an exception, an early return), it removes the temporary and the
// old file stays.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes);
  // Flushes, closes and renames into place; after it the object holds nothing.
  void commit();
  const std::filesystem::path& target() const { return target_; }

 private:
  void discard() noexcept;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
};

// A file written as a stream of records (rows of a table, a log): every write is checked and a
// failure throws at once, rather than at the end of a long run or never. Refuses a directory.
class StreamFile {
 public:
  enum class Mode { Truncate, Append };
  explicit StreamFile(std::filesystem::path path, Mode mode = Mode::Truncate);
  ~StreamFile();
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  void write(std::string_view bytes);
  // Pushes what is written to the disk (fsync where the file supports it).
  void flush();
  // Closes and reports a failure of the last writes; the destructor closes silently.
  void close();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// The size of `path` if it is a regular file the program may read as `what` ("settings file",
// "policy file"): refuses a missing file, a directory ("is a directory") and anything else that
// is not a regular file ("is not a regular file"), naming the path.
std::uintmax_t regularFileSize(const std::filesystem::path& path, std::string_view what);

// The whole of `path`, checked by regularFileSize and refused before reading when it is larger
// than `maxBytes` (the message gives both sizes). Read failures name the path and the reason.
std::string readFileLimited(const std::filesystem::path& path, std::uintmax_t maxBytes,
                            std::string_view what);

}  // namespace Engine
