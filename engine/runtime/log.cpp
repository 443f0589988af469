#include "engine/runtime/log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace engine {

namespace {

// One writer thread keeps every channel in order and keeps the UI thread off the terminal.
class Writer {
 public:
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      sleeping_ = false;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void write(OutputChannel channel, std::string text) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
      queue_.emplace_back(channel, std::move(text));
      ++queued_;
      // The writer only sleeps on an empty queue; a line added while it is awake is taken with its next
      // batch, so a burst of lines costs one wake-up instead of one system call per line.
      wake = sleeping_;
      sleeping_ = false;
    }
    if (wake) cv_.notify_one();
  }

  void flush() {
    std::unique_lock lock(mutex_);
    const auto target = queued_;
    cv_.notify_one();  // a writer that lingers for more lines writes these now
    idle_.wait(lock, [&] { return written_ >= target; });
  }

 private:
  // Lines come in bursts (a rebuild of a long form logs every question). After a batch the writer
  // lingers this long before it sleeps, unsignalled: the rest of the burst costs no wake-up per line.
  static constexpr std::chrono::milliseconds kLinger{1};

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!stopping_ && queue_.empty()) cv_.wait_for(lock, kLinger);
      while (!stopping_ && queue_.empty()) {
        sleeping_ = true;
        cv_.wait(lock);
      }
      sleeping_ = false;
      if (queue_.empty()) return;
      auto batch = std::move(queue_);
      queue_.clear();
      lock.unlock();
      for (auto& [channel, text] : batch) {
        FILE* out = channel == OutputChannel::Developer ? stderr : stdout;
        std::fwrite(text.data(), 1, text.size(), out);
        std::fputc('\n', out);
      }
      std::fflush(stdout);
      std::fflush(stderr);
      lock.lock();
      written_ += batch.size();
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_, idle_;
  std::deque<std::pair<OutputChannel, std::string>> queue_;
  uint64_t queued_ = 0, written_ = 0;
  bool stopping_ = false;
  bool sleeping_ = false;  // the writer waits for lines
  std::thread thread_;
};

Writer& writer() {
  static Writer w;
  return w;
}

std::mutex captureMutex;
OutputCapture* activeCapture = nullptr;

// Values from outside are parsed with a depth limit, but the text form never relies on that: what
// nests deeper is written as "...", so the recursion has a bound of its own.
void appendText(std::string& out, const Json& value, std::size_t depth = 0) {
  if (value.is_structured() && depth >= kJsonDepthLimit) {
    out += "...";
    return;
  }
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += key;
        out += ": ";
        appendText(out, item, depth + 1);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        appendText(out, item, depth + 1);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      out += value.get_ref<const std::string&>();
      break;
    default:
      out += value.dump();
  }
}

}  // namespace

void record(OutputChannel channel, std::string text) {
  {
    std::lock_guard lock(captureMutex);
    if (activeCapture) {
      activeCapture->lines_.push_back({channel, std::move(text)});
      return;
    }
  }
  writer().write(channel, std::move(text));
}

void record(OutputChannel channel, std::string_view text) { record(channel, std::string(text)); }

void print(std::string_view line) { record(OutputChannel::Print, line); }
void print(std::string&& line) { record(OutputChannel::Print, std::move(line)); }
void print(const char* line) { record(OutputChannel::Print, std::string_view(line)); }
void debugPrint(std::string_view line) { record(OutputChannel::Debug, line); }
void debugPrint(std::string&& line) { record(OutputChannel::Debug, std::move(line)); }
void debugPrint(const char* line) { record(OutputChannel::Debug, std::string_view(line)); }
void developerLog(std::string_view message, std::string_view name) {
  if (name.empty())
    record(OutputChannel::Developer, message);
  else
    record(OutputChannel::Developer, "[" + std::string(name) + "] " + std::string(message));
}
void flushOutput() { writer().flush(); }

std::string textForm(const Json& value) {
  std::string out;
  appendText(out, value);
  return out;
}

std::string textForm(const std::vector<Json>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    appendText(out, items[i], 1);
  }
  out += ']';
  return out;
}

void appendTextForm(std::string& out, const Json& value) { appendText(out, value); }

OutputCapture::OutputCapture() {
  std::lock_guard lock(captureMutex);
  previous_ = activeCapture;
  activeCapture = this;
}

OutputCapture::~OutputCapture() {
  std::lock_guard lock(captureMutex);
  if (activeCapture == this) activeCapture = previous_;
}

std::vector<OutputCapture::Line> OutputCapture::lines() const {
  std::lock_guard lock(captureMutex);
  return lines_;
}

std::vector<std::string> OutputCapture::texts() const {
  std::vector<std::string> out;
  for (auto& l : lines()) out.push_back(l.text);
  return out;
}

std::vector<std::string> OutputCapture::texts(OutputChannel channel) const {
  std::vector<std::string> out;
  for (auto& l : lines())
    if (l.channel == channel) out.push_back(l.text);
  return out;
}

std::string OutputCapture::all() const {
  std::string out;
  for (auto& l : lines()) {
    out += l.text;
    out += '\n';
  }
  return out;
}

bool OutputCapture::contains(std::string_view needle) const { return all().find(needle) != std::string::npos; }

void OutputCapture::clear() {
  std::lock_guard lock(captureMutex);
  lines_.clear();
}

}  // namespace engine
