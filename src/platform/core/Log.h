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

// Terminal output for long windowed runs: a line that comes again while it is among the last
// few distinct lines is not printed again; its repeats are counted and shown as one line with
// the count, every `interval` seconds while they go on, when the line drops out of the window
// and at flush(). Whatever else gets the log (a file) still gets every line.
class LogFolder {
 public:
  using Out = std::function<void(LogLevel, std::string_view)>;
  explicit LogFolder(Out out, double interval = 5.0, size_t window = 8);
  ~LogFolder() { flush(); }
  // `now` in seconds on any steady clock.
  void write(LogLevel level, std::string_view line, double now);
  // Prints the counts not shown yet.
  void flush();
  // The text shown for `count` further repeats of `line`.
  static std::string repeated(std::string_view line, long count);

 private:
  struct Recent {
    LogLevel level;
    std::string text;
    long pending;
    double lastShown;
  };
  void report(Recent& r);
  Out out_;
  double interval_;
  size_t window_;
  std::vector<Recent> recent_;  // most recent first
};

// The stderr sink every log starts with ("error: " and "warning: " before those levels).
void writeToStderr(LogLevel level, std::string_view line);
// The same prefixes, for a line written to a file.
std::string logLine(LogLevel level, std::string_view line);

// Shortest decimal text that reads back as the same float ("0.1", "105", "1e-05").
std::string formatFloat(float value);

}  // namespace Engine
