// Settings from the launcher and the flags, the group token, hashes.
#include <arpa/inet.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/distributed/GroupSettings.h"

namespace Engine::Distributed {

namespace {

// A whole decimal number within [lo, hi], or nullopt.
std::optional<long> wholeNumber(std::string_view text, long lo, long hi) {
  // from_chars takes a leading minus but no plus sign or space, and stops at the first character
  // it cannot use. For "8080x" it leaves p at the x, so p != end turns the text down; a number too
  // large for long comes back as an error in ec.
  long v = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
  return v;
}

// Looks only at length and characters and resolves nothing. The colon is let through for IPv6
// addresses, so callers must split off the port first.
bool plainHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  // The cast matters: std::isalnum is undefined for a negative char.
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_'))
      return false;
  return true;
}

// Why `folder` may not hold the store (the other ranks' addresses and the group's keys), or "".
std::string notPrivate(const std::string& folder) {
  struct stat st {};
  // lstat looks at the path itself; stat would follow a link, and the symbolic link test below
  // could never be true.
  if (lstat(folder.c_str(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != geteuid())
    return "belongs to user " + std::to_string(st.st_uid) + ", not to this one (" +
           std::to_string(geteuid()) + ")";
  // The mask keeps the setuid, setgid and sticky bits too, so a folder with mode 1700 is refused
  // just as 0755 is.
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("has mode ") + mode;
  }
  return "";
}

}  // namespace

// Collects the raw values first, settles which of the two ways to meet is in use, then parses the
// numbers and leaves the combined rules to check(). Variables that are set but unusable throw
// instead of falling back to defaults.
std::optional<GroupSettings> GroupSettings::fromEnvironment(
    const std::function<const char*(const char*)>& getenv) {
  // The order counts: the code below uses these positions, with the two address variables first so
  // that folder mode can skip them.
  static constexpr const char* kNames[] = {"MASTER_ADDR", "MASTER_PORT", "WORLD_SIZE", "RANK"};
  // A store folder takes the place of rank 0's address and port.
  const char* folder = getenv("OSTREL_GROUP_STORE");
  const char* values[4];
  int set = 0;
  for (int i = 0; i < 4; ++i) {
    values[i] = getenv(kNames[i]);
    if (values[i]) ++set;
  }
  // The token is not counted, so a token on its own still means that there is no group.
  if (set == 0 && !folder) return std::nullopt;
  if (folder && (values[0] || values[1]))
    throw DistributedError(
        "launcher variables: OSTREL_GROUP_STORE (ranks on this machine) goes without MASTER_ADDR and "
        "MASTER_PORT (ranks across machines)");
  // With a folder the loop starts at WORLD_SIZE. The first missing variable is the one named.
  for (int i = folder ? 2 : 0; i < 4; ++i)
    if (!values[i])
      throw DistributedError(
          std::string("launcher variables: ") + kNames[i] + " is not set (a process group needs " +
          (folder ? "OSTREL_GROUP_STORE" : "MASTER_ADDR, MASTER_PORT") + ", WORLD_SIZE and RANK)");
  GroupSettings s;
  // Starts from the default port, which folder mode keeps, so that the port range test in check()
  // passes there too.
  std::optional<long> port = s.port;
  if (folder) {
    s.storeFolder = folder;
  } else {
    s.host = values[0];
    if (!plainHost(s.host))
      throw DistributedError("launcher variables: MASTER_ADDR is not a host name or address");
    port = wholeNumber(values[1], 1, 65535);
    if (!port) throw DistributedError("launcher variables: MASTER_PORT must be a port number 1-65535");
  }
  const auto world = wholeNumber(values[2], 1, 65536);
  if (!world) throw DistributedError("launcher variables: WORLD_SIZE must be a whole number 1-65536");
  // The upper bound comes from WORLD_SIZE, which therefore has to be parsed first: with 4 ranks, 3
  // is accepted and 4 is refused.
  const auto rank = wholeNumber(values[3], 0, *world - 1);
  if (!rank)
    throw DistributedError("launcher variables: RANK must be a whole number 0-" + std::to_string(*world - 1) +
                           " (WORLD_SIZE is " + std::to_string(*world) + ")");
  // Only copied here, since whether a token is required depends on the store folder; check()
  // decides.
  if (const char* token = getenv("OSTREL_GROUP_TOKEN")) s.token = token;
  s.port = static_cast<int>(*port);
  s.worldSize = static_cast<int>(*world);
  s.rank = static_cast<int>(*rank);
  s.check("launcher variables");
  return s;
}

// Works on views of text and assigns host and port only after both have passed, so a failed call
// leaves the settings as they were.
void GroupSettings::setMaster(const std::string& text) {
  std::string_view t(text), h;
  std::string_view p;
  if (!t.empty() && t.front() == '[') {
    const size_t close = t.find(']');
    // The size test comes before the index, so "[::1]" with nothing after the bracket is refused
    // without reading past the end.
    if (close == std::string_view::npos || close + 1 >= t.size() || t[close + 1] != ':')
      throw DistributedError("--master '" + text + "': expected [ADDRESS]:PORT");
    // For "[::1]:29500" close is 4, which gives the host "::1" and the port text "29500".
    h = t.substr(1, close - 1);
    p = t.substr(close + 2);
  } else {
    const size_t colon = t.rfind(':');
    // Exactly one colon is allowed. In "::1:29500" the first and last colon differ, and an IPv6
    // address without brackets is refused rather than split at a guess.
    if (colon == std::string_view::npos || t.find(':') != colon)
      throw DistributedError("--master '" + text + "': expected HOST:PORT");
    h = t.substr(0, colon);
    p = t.substr(colon + 1);
  }
  if (!plainHost(h)) throw DistributedError("--master '" + text + "': not a host name or address");
  const auto portNumber = wholeNumber(p, 1, 65535);
  if (!portNumber) throw DistributedError("--master '" + text + "': the port must be 1-65535");
  host = std::string(h);
  port = static_cast<int>(*portNumber);
}

// Throws at the first rule broken. The folder is examined last, after the tests that need no file
// system.
void GroupSettings::check(const std::string& source) const {
  if (worldSize < 1) throw DistributedError(source + ": the world size must be at least 1");
  if (rank < 0 || rank >= worldSize)
    throw DistributedError(source + ": rank " + std::to_string(rank) + " is outside 0-" +
                           std::to_string(worldSize - 1));
  if (port < 1 || port > 65535) throw DistributedError(source + ": the port must be 1-65535");
  // The store counts its connection timeout in whole seconds.
  if (timeout < std::chrono::seconds(1))
    throw DistributedError(source + ": the timeout must be at least 1 s");
  if (storeFolder.empty() && token.empty())
    throw DistributedError(source +
                           ": OSTREL_GROUP_TOKEN is not set: ranks that meet through rank 0's store, "
                           "which listens on every interface, need the same secret of 16-128 letters "
                           "and digits in it");
  // all_of is true for an empty token, hence the separate empty test below. With a store folder
  // the token may be left out, but one that is given must still be well formed.
  const bool plain = std::all_of(token.begin(), token.end(),
                                 [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  if (!token.empty() && (token.size() < 16 || token.size() > 128 || !plain))
    throw DistributedError(source + ": OSTREL_GROUP_TOKEN must be 16-128 letters and digits");
  if (!storeFolder.empty())
    if (const std::string why = notPrivate(storeFolder); !why.empty())
      throw DistributedError(source + ": OSTREL_GROUP_STORE '" + storeFolder + "' " + why +
                             ": the store's folder must be this user's own, with mode 0700");
}

// Judges the text alone: names other than "localhost" are not looked up and count as not loopback.
bool GroupSettings::loopback() const {
  if (host == "localhost") return true;
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  return inet_pton(AF_INET6, host.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
}

std::string newGroupToken() {
  unsigned char raw[16];
  // Fewer bytes than asked for count as a failure too, so a token is never built from a partly
  // filled buffer.
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw))
    throw DistributedError("launcher: the system's random source failed");
  std::string hex;
  for (unsigned char b : raw) {
    // High half first: the byte 0x3f becomes "3f". The 16 bytes give 32 characters, within the
    // length and alphabet that check() accepts.
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

// Empty input returns the seed. Passing one result as the next seed hashes the pieces as if they
// were joined, so several can be chained in a fixed order.
uint64_t stableHash(std::string_view bytes, uint64_t seed) {
  uint64_t h = seed;
  for (unsigned char c : bytes) {
    // The xor comes before the multiplication, as FNV-1a requires; swapping them gives different
    // hashes. The product wraps modulo 2^64, which is well defined for unsigned types.
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// 0.0 and -0.0 compare equal as floats but hash differently here.
uint64_t stableHash(std::span<const float> values, uint64_t seed) {
  // Bit patterns: ranks agree only when they hold exactly the same values.
  return stableHash(std::string_view(reinterpret_cast<const char*>(values.data()), values.size_bytes()),
                    seed);
}

}  // namespace Engine::Distributed
