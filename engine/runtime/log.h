#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/json.h"

namespace engine {

// The plain print: one line on standard output. A line handed over whole is moved to the writer
// rather than copied: some lines are whole server answers.
void print(std::string_view line);
void print(std::string&& line);
void print(const char* line);
// The engine's debug print. Lines keep their order; the calling thread never waits on the terminal.
void debugPrint(std::string_view line);
void debugPrint(std::string&& line);
void debugPrint(const char* line);
// The debug print of one line made of parts, joined without a string of its own being built.
void debugPrintParts(std::initializer_list<std::string_view> parts);
// The developer log (standard error), for an attached debugger.
void developerLog(std::string_view message, std::string_view name = "");
// Waits until every line written so far has reached its stream.
void flushOutput();

// The text form of a value in logs: {key: value, ...}, texts unquoted, lists as [a, b], null as null.
std::string textForm(const Json& value);
// The text form of a list of values, as textForm would write them in a JSON list, without one
// having to be built: a large table is printed without a second copy of it.
std::string textForm(const std::vector<Json>& items);
// Adds the text form of a value to `out`.
void appendTextForm(std::string& out, const Json& value);

enum class OutputChannel { Print, Debug, Developer };

// While one exists, lines are recorded here instead of being written (tests read them).
class OutputCapture {
 public:
  struct Line {
    OutputChannel channel;
    std::string text;
  };
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  std::vector<Line> lines() const;
  std::vector<std::string> texts() const;  // every channel, in order
  std::vector<std::string> texts(OutputChannel channel) const;
  std::string all() const;  // every line, each followed by a newline
  bool contains(std::string_view needle) const;
  void clear();

 private:
  friend void record(OutputChannel, std::string);
  friend void recordParts(OutputChannel, std::initializer_list<std::string_view>);
  OutputCapture* previous_;
  std::vector<Line> lines_;
};

}  // namespace engine
