// The world's log: plain lines to a sink (stderr unless replaced, e.g. captured by a test).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

enum class LogLevel { Info, Warning, Error };

class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;

  Log();
  void setSink(Sink sink) { sink_ = std::move(sink); }
  void info(std::string_view line) { write(LogLevel::Info, line); }
  void warning(std::string_view line) { write(LogLevel::Warning, line); }
  void error(std::string_view line) { write(LogLevel::Error, line); }
  void write(LogLevel level, std::string_view line) {
    if (sink_) sink_(level, line);
  }

 private:
  Sink sink_;
};

// Collects every line written while it lives; restores a stderr sink when it dies.
class LogCapture {
 public:
  explicit LogCapture(Log& log);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Line {
    LogLevel level;
    std::string text;
  };
  const std::vector<Line>& lines() const { return lines_; }
  std::vector<std::string> texts() const;
  bool contains(std::string_view fragment) const;
  int count(LogLevel level) const;
  void clear() { lines_.clear(); }

 private:
  Log& log_;
  std::vector<Line> lines_;
};

// Shortest decimal text that reads back as the same float ("0.1", "105", "1e-05").
std::string formatFloat(float value);

}  // namespace Engine
