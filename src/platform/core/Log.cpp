/*
 * Formats log lines and folds repeats, so that a line written over and over appears once and then
 * as a count. The folder remembers a limited number of lines, each with the repeats it has held
 * back. A count comes out when a repeat arrives after the interval, when the line is pushed out of
 * the list, or on flush. A capture takes over the log's sink for as long as it lives.
 */
#include "platform/core/Log.h"

#include <charconv>
#include <cstdio>

namespace Engine {

namespace {
const char* prefix(LogLevel level) {
  return level == LogLevel::Error ? "error: " : (level == LogLevel::Warning ? "warning: " : "");
}
void stderrSink(LogLevel level, std::string_view line) { writeToStderr(level, line); }
}  // namespace

void writeToStderr(LogLevel level, std::string_view line) {
  // The view need not end in a null byte, so its length is passed as the precision.
  std::fprintf(stderr, "%s%.*s\n", prefix(level), static_cast<int>(line.size()), line.data());
}

std::string logLine(LogLevel level, std::string_view line) {
  return std::string(prefix(level)).append(line).append("\n");
}

// At least one entry, because write takes the last element of a full list and a window of 0 would
// make an empty list count as full.
LogFolder::LogFolder(Out out, double interval, size_t window)
    : out_(std::move(out)), interval_(interval), window_(window < 1 ? 1 : window) {}

std::string LogFolder::repeated(std::string_view line, long count) {
  return "(" + std::to_string(count) + (count == 1 ? " more time) " : " more times) ") + std::string(line);
}

void LogFolder::report(Recent& r) {
  if (r.pending == 0) return;
  out_(r.level, repeated(r.text, r.pending));
  r.pending = 0;
}

void LogFolder::write(LogLevel level, std::string_view line, double now) {
  for (size_t i = 0; i < recent_.size(); ++i) {
    Recent& r = recent_[i];
    if (r.level != level || r.text != line) continue;
    ++r.pending;
    // With an interval of 5 and a line shown at 0, repeats at 1 and 2 are only counted; one at 5
    // reports "(3 more times)".
    if (now - r.lastShown >= interval_) {
      report(r);
      r.lastShown = now;
    }
    return;
  }
  if (recent_.size() >= window_) {
    // The held count is reported before its entry goes, or those repeats would be lost. Repeats do
    // not move an entry forward, so the one dropped was first shown longest ago.
    report(recent_.back());
    recent_.pop_back();
  }
  out_(level, line);
  recent_.insert(recent_.begin(), Recent{level, std::string(line), 0, now});
}

void LogFolder::flush() {
  for (Recent& r : recent_) report(r);
}

Log::Log() : sink_(stderrSink) {}

LogCapture::LogCapture(Log& log) : log_(log) {
  // The sink holds this object's address, so the destructor must replace it; the log has to
  // outlive the capture.
  log_.setSink([this](LogLevel level, std::string_view text) {
    lines_.push_back({level, std::string(text)});
  });
}

LogCapture::~LogCapture() { log_.setSink(stderrSink); }

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (const auto& l : lines_) out.push_back(l.text);
  return out;
}

bool LogCapture::contains(std::string_view fragment) const {
  for (const auto& l : lines_)
    if (l.text.find(fragment) != std::string::npos) return true;
  return false;
}

int LogCapture::count(LogLevel level) const {
  int n = 0;
  for (const auto& l : lines_) n += l.level == level;
  return n;
}

std::string formatFloat(float value) {
  char buf[32];
  // Writes the shortest text that reads back as the same float, with no terminator, so the end
  // comes from the result.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

}  // namespace Engine
