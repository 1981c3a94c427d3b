/*
 * Finds the data folder on first use and remembers it until setRoot replaces it or reset forgets
 * it. These share one choice under a mutex, and path and describe reach it through root. A failed
 * search stores nothing, so the next call searches again.
 */
#include "platform/core/Assets.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace Engine::Assets {
namespace fs = std::filesystem;

namespace {

std::mutex mutex;
std::optional<fs::path> chosen;

bool isDataFolder(const fs::path& dir) {
  // With an error code, a path that cannot be checked counts as no match instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(dir / "race_settings.json", ec) ||
         fs::is_regular_file(dir / "bike_level.json", ec);
}

fs::path programFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

fs::path checkedFolder(const fs::path& dir, std::string_view origin) {
  std::error_code ec;
  if (dir.empty()) throw AssetError(std::string(origin) + ": empty data folder");
  if (!fs::is_directory(dir, ec))
    throw AssetError(std::string(origin) + " " + dir.string() + ": no such data folder");
  // Absolute, so a later change of working directory does not move the folder.
  return fs::absolute(dir, ec).lexically_normal();
}

fs::path find() {
  // An empty variable counts as unset.
  if (const char* env = std::getenv("OSTREL_ASSETS"); env && *env) return checkedFolder(env, "OSTREL_ASSETS");
  std::vector<fs::path> looked;
  const fs::path exeDir = programFolder();
  if (!exeDir.empty()) {
    const fs::path installed = (exeDir / ".." / "share" / "ostrel").lexically_normal();
    if (isDataFolder(installed)) return installed;
    looked.push_back(installed);
    for (fs::path dir = exeDir;; dir = dir.parent_path()) {
      if (isDataFolder(dir / "assets")) return dir / "assets";
      // The filesystem root is its own parent, which ends the climb.
      if (dir == dir.parent_path()) break;
    }
    looked.push_back(exeDir / "assets and above");
  }
  std::error_code ec;
  const fs::path here = fs::current_path(ec) / "assets";
  if (!ec && isDataFolder(here)) return here;
  looked.push_back(here);
  std::string where;
  for (const auto& l : looked) where += (where.empty() ? "" : ", ") + l.string();
  throw AssetError("no data folder found (looked in " + where +
                   "); give one with --assets DIR or OSTREL_ASSETS=DIR");
}

}  // namespace

void setRoot(const fs::path& dir, std::string_view origin) {
  // Checked before the assignment, so a bad folder throws with the previous choice intact.
  fs::path checked = checkedFolder(dir, origin);
  std::lock_guard lock(mutex);
  chosen = std::move(checked);
}

// The reference points into the shared choice, which a later setRoot or reset changes; copy the
// path to keep it.
const fs::path& root() {
  std::lock_guard lock(mutex);
  if (!chosen) chosen = find();
  return *chosen;
}

std::string path(std::string_view relative) { return (root() / fs::path(relative)).string(); }

std::string describe() {
  try {
    return root().string();
  } catch (const AssetError& e) {
    return e.what();
  }
}

void reset() {
  std::lock_guard lock(mutex);
  chosen.reset();
}

}  // namespace Engine::Assets
