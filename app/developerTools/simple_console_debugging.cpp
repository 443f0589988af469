#include "app/developerTools/simple_console_debugging.h"

#include <charconv>
#include <initializer_list>
#include <string_view>

#include "engine/runtime/log.h"

namespace app {

namespace {
// The compiler's function name carries its signature; the trace wants the bare name, so that
// the first parenthesis on the line is the one that opens the location.
std::string_view bareFunctionName(std::string_view name) {
  if (auto paren = name.find('('); paren != std::string_view::npos) name = name.substr(0, paren);
  if (auto space = name.rfind(' '); space != std::string_view::npos) name.remove_prefix(space + 1);
  return name.empty() ? "<unknown>" : name;
}

// The trace is built in one allocation.
std::string joined(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (auto part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (auto part : parts) out.append(part);
  return out;
}
}  // namespace

std::string currentTrace(std::source_location where) {
  char line[16], column[16];
  char* lineEnd = std::to_chars(line, line + sizeof line, where.line()).ptr;
  char* columnEnd = std::to_chars(column, column + sizeof column, where.column()).ptr;
  return joined({"#0      ", bareFunctionName(where.function_name()), " (", where.file_name(), ":",
                 std::string_view(line, size_t(lineEnd - line)), ":",
                 std::string_view(column, size_t(columnEnd - column)), ")"});
}

void simpleConsoleDebugging(std::string_view tag, std::string_view trace, std::string_view message,
                            std::string_view extra) {
  std::string_view firstLine = trace.substr(0, trace.find('\n'));
  std::string_view location;
  if (auto open = firstLine.find('('); open != std::string_view::npos) {
    location = firstLine.substr(open + 1);
    if (auto next = location.find('('); next != std::string_view::npos) location = location.substr(0, next);
    if (!location.empty()) location.remove_suffix(1);  // the closing parenthesis
  }
  // The gate of the form screen logs several lines per question on every redraw: the parts go to the log as
  // they are, without a line of their own being built.
  engine::debugPrintParts({tag, ":: ", location, " :: ", message, ": "});
  if (!extra.empty()) engine::debugPrintParts({tag, ": ", extra});
}

}  // namespace app
