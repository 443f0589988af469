#include "engine/runtime/log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

namespace {

// Every line goes through one mutex: it guards the capture in place and the writer's queue, so a line costs one
// lock. Short lines are copied into one growing text buffer and long ones are moved in whole, so a burst of
// log lines (a rebuild of a long form logs every question) costs no allocation per line once the buffers have
// grown.
std::mutex outputMutex;
OutputCapture* activeCapture = nullptr;

// Lines longer than this are handed over whole rather than copied into the buffer (some are server answers).
constexpr std::size_t kMovedLine = 4096;

struct Lines {
  struct Entry {
    OutputChannel channel;
    std::size_t size;     // bytes in `text`, newline included; 0 for a moved line
    std::string moved{};  // a long line handed over whole, newline not included
  };
  std::string text{};
  std::vector<Entry> entries{};
  void clear() {
    text.clear();
    entries.clear();
  }
};

// One writer thread keeps every channel in order and keeps the UI thread off the terminal.
class Writer {
 public:
  ~Writer() {
    {
      std::lock_guard lock(outputMutex);
      stopping_ = true;
      sleeping_ = false;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Called with outputMutex held; the line is the concatenation of `parts`.
  void add(OutputChannel channel, std::initializer_list<std::string_view> parts) {
    std::size_t size = 1;  // the newline
    for (auto part : parts) size += part.size();
    const std::size_t at = queue_.text.size();
    queue_.text.resize(at + size);
    char* out = queue_.text.data() + at;
    for (auto part : parts) {
      if (part.empty()) continue;
      std::memcpy(out, part.data(), part.size());
      out += part.size();
    }
    *out = '\n';
    queue_.entries.push_back({channel, size});
    queued();
  }
  // Called with outputMutex held.
  void add(OutputChannel channel, std::string&& line) {
    if (line.size() < kMovedLine) {
      add(channel, {std::string_view(line)});
      return;
    }
    queue_.entries.push_back({channel, 0, std::move(line)});
    queued();
  }
  // Called with outputMutex held, after the lines were added; wakes the writer when it sleeps.
  void wakeIfSleeping(std::unique_lock<std::mutex>& lock) {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    if (!sleeping_) return;
    sleeping_ = false;
    lock.unlock();
    cv_.notify_one();
  }

  void flush() {
    std::unique_lock lock(outputMutex);
    const auto target = queued_;
    cv_.notify_one();  // a writer that lingers for more lines writes these now
    idle_.wait(lock, [&] { return written_ >= target; });
  }

 private:
  void queued() { ++queued_; }

  // Lines come in bursts (a rebuild of a long form logs every question). After a batch the writer
  // lingers this long before it sleeps, unsignalled: the rest of the burst costs no wake-up per line.
  static constexpr std::chrono::milliseconds kLinger{1};

  void run() {
    Lines batch;
    std::unique_lock lock(outputMutex);
    for (;;) {
      if (!stopping_ && queue_.entries.empty()) cv_.wait_for(lock, kLinger);
      while (!stopping_ && queue_.entries.empty()) {
        sleeping_ = true;
        cv_.wait(lock);
      }
      sleeping_ = false;
      if (queue_.entries.empty()) return;
      // The buffers are swapped, not moved: each side keeps the room it has grown.
      batch.clear();
      std::swap(batch, queue_);
      lock.unlock();
      write(batch);
      lock.lock();
      written_ += batch.entries.size();
      idle_.notify_all();
    }
  }

  // Consecutive lines for the same stream are written in one call.
  static void write(const Lines& batch) {
    const char* at = batch.text.data();
    const char* run = at;
    FILE* runStream = nullptr;
    auto endRun = [&] {
      if (runStream && at > run) std::fwrite(run, 1, std::size_t(at - run), runStream);
      run = at;
    };
    for (const auto& entry : batch.entries) {
      FILE* out = entry.channel == OutputChannel::Developer ? stderr : stdout;
      if (out != runStream || entry.size == 0) {
        endRun();
        runStream = out;
      }
      if (entry.size == 0) {
        std::fwrite(entry.moved.data(), 1, entry.moved.size(), out);
        std::fputc('\n', out);
        continue;
      }
      at += entry.size;
    }
    endRun();
    std::fflush(stdout);
    std::fflush(stderr);
  }

  std::condition_variable cv_, idle_;
  Lines queue_;
  uint64_t queued_ = 0, written_ = 0;
  bool stopping_ = false;
  bool sleeping_ = false;  // the writer waits for lines
  std::thread thread_;
};

Writer& writer() {
  static Writer w;
  return w;
}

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
  Writer& w = writer();
  std::unique_lock lock(outputMutex);
  if (activeCapture) {
    activeCapture->lines_.push_back({channel, std::move(text)});
    return;
  }
  w.add(channel, std::move(text));
  w.wakeIfSleeping(lock);
}

void recordParts(OutputChannel channel, std::initializer_list<std::string_view> parts) {
  Writer& w = writer();
  std::unique_lock lock(outputMutex);
  if (activeCapture) {
    std::size_t size = 0;
    for (auto part : parts) size += part.size();
    std::string text;
    text.reserve(size);
    for (auto part : parts) text.append(part);
    activeCapture->lines_.push_back({channel, std::move(text)});
    return;
  }
  w.add(channel, parts);
  w.wakeIfSleeping(lock);
}

void record(OutputChannel channel, std::string_view text) { recordParts(channel, {text}); }

void print(std::string_view line) { record(OutputChannel::Print, line); }
void print(std::string&& line) { record(OutputChannel::Print, std::move(line)); }
void print(const char* line) { record(OutputChannel::Print, std::string_view(line)); }
void debugPrint(std::string_view line) { record(OutputChannel::Debug, line); }
void debugPrint(std::string&& line) { record(OutputChannel::Debug, std::move(line)); }
void debugPrint(const char* line) { record(OutputChannel::Debug, std::string_view(line)); }
void debugPrintParts(std::initializer_list<std::string_view> parts) { recordParts(OutputChannel::Debug, parts); }
void developerLog(std::string_view message, std::string_view name) {
  if (name.empty())
    record(OutputChannel::Developer, message);
  else
    recordParts(OutputChannel::Developer, {"[", name, "] ", message});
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
  std::lock_guard lock(outputMutex);
  previous_ = activeCapture;
  activeCapture = this;
}

OutputCapture::~OutputCapture() {
  std::lock_guard lock(outputMutex);
  if (activeCapture == this) activeCapture = previous_;
}

std::vector<OutputCapture::Line> OutputCapture::lines() const {
  std::lock_guard lock(outputMutex);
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
  std::lock_guard lock(outputMutex);
  lines_.clear();
}

}  // namespace engine
