// Where the program's data (roads, settings, policies, models) comes from. The folder is found
// once, in this order:
//   1. the folder given with setRoot (the program's --assets flag);
//   2. the OSTREL_ASSETS environment variable;
//   3. <program folder>/../share/ostrel, the installed layout (bin/ beside share/);
//   4. the nearest assets/ at or above the program's folder (a build tree inside the checkout);
//   5. assets/ under the working directory.
// A folder from 1 or 2 must exist; otherwise AssetError names the flag or variable. Steps 3-5
// take a folder only if it holds race_settings.json or bike_level.json.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Engine::Assets {

struct AssetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Sets the folder explicitly; `origin` names where it came from in errors ("--assets").
// Throws AssetError when `dir` is not a folder; the previous choice stays then.
void setRoot(const std::filesystem::path& dir, std::string_view origin);

// The data folder. Throws AssetError when OSTREL_ASSETS names no folder, or when no folder is
// found at all (the message lists where it looked and how to point at one).
const std::filesystem::path& root();

// root() / relative, as a string for the loaders.
std::string path(std::string_view relative);

// The folder root() would give, or a short reason why there is none; never throws (for --help).
std::string describe();

// Forgets the choice so the next root() looks again (tests).
void reset();

}  // namespace Engine::Assets
