/*
 * Hands log records to one process-wide sink. An atomic flag mirrors whether a sink is set, so
 * write returns without locking when there is none. Capture installs a sink that stores records
 * and puts the earlier one back when destroyed, so nested captures must end in reverse order.
 */
#include "base/log.hpp"

#include <atomic>
#include <mutex>

namespace base::log {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Sink>& sink_slot() {
  static std::shared_ptr<Sink> s;
  return s;
}
std::atomic<bool> g_enabled{false};

}  // namespace

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(sink_mutex());
  g_enabled.store(sink != nullptr);
  std::swap(sink_slot(), sink);
  return sink;
}

bool enabled() { return g_enabled.load(); }

void write(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
  if (!g_enabled.load()) return;
  // Copied under the lock but called outside it: the sink may then log or call set_sink without
  // deadlock, and the copy keeps it alive if replaced meanwhile.
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = sink_slot();
  }
  if (!sink) return;
  sink->write(Record{level, std::string(target), std::string(message), std::move(fields)});
}

class Capture::Impl : public Sink {
 public:
  void write(const Record& r) override {
    std::lock_guard lock(m_);
    records_.push_back(r);
  }
  std::vector<Record> records() const {
    std::lock_guard lock(m_);
    return records_;
  }

 private:
  mutable std::mutex m_;
  std::vector<Record> records_;
};

Capture::Capture() : impl_(std::make_shared<Impl>()) { previous_ = set_sink(impl_); }
Capture::~Capture() { set_sink(previous_); }
std::vector<Record> Capture::records() const { return impl_->records(); }

}  // namespace base::log
