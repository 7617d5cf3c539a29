#pragma once
// A tiny structured logging facade: records go to the installed sink, and by default none is
// installed, so nothing is shown. Tests install a capture sink.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base::log {

enum class Level { Error, Warn, Info, Debug, Trace };

struct Field {
  std::string name;
  std::string value;
  bool operator==(const Field&) const = default;
};

struct Record {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Record& record) = 0;
};

// Installs a process-wide sink (nullptr removes it) and returns the previous one.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);
bool enabled();  // a sink is installed (callers may skip building costly fields)

void write(Level level, std::string_view target, std::string_view message, std::vector<Field> fields = {});
inline void error(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  write(Level::Error, target, message, std::move(fields));
}
inline void warn(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  write(Level::Warn, target, message, std::move(fields));
}
inline void info(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  write(Level::Info, target, message, std::move(fields));
}
inline void debug(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  write(Level::Debug, target, message, std::move(fields));
}

// Collects every record while alive; restores the previous sink when destroyed.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<Record> records() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
  std::shared_ptr<Sink> previous_;
};

}  // namespace base::log
