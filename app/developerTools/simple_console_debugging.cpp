#include "app/developerTools/simple_console_debugging.h"

#include "engine/runtime/log.h"

namespace app {

namespace {
// The compiler's function name carries its signature; the trace wants the bare name, so that
// the first parenthesis on the line is the one that opens the location.
std::string bareFunctionName(const char* full) {
  std::string name(full);
  if (auto paren = name.find('('); paren != std::string::npos) name.erase(paren);
  if (auto space = name.rfind(' '); space != std::string::npos) name.erase(0, space + 1);
  return name.empty() ? "<unknown>" : name;
}
}  // namespace

std::string currentTrace(std::source_location where) {
  return "#0      " + bareFunctionName(where.function_name()) + " (" + where.file_name() + ":" +
         std::to_string(where.line()) + ":" + std::to_string(where.column()) + ")";
}

void simpleConsoleDebugging(const std::string& tag, const std::string& trace, const std::string& message,
                            const std::string& extra) {
  std::string firstLine = trace.substr(0, trace.find('\n'));
  std::string location;
  if (auto open = firstLine.find('('); open != std::string::npos) {
    location = firstLine.substr(open + 1);
    if (auto next = location.find('('); next != std::string::npos) location.erase(next);
    if (!location.empty()) location.pop_back();  // the closing parenthesis
  }
  engine::debugPrint(tag + ":: " + location + " :: " + message + ": ");
  if (!extra.empty()) engine::debugPrint(tag + ": " + extra);
}

}  // namespace app
