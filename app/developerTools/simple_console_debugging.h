#pragma once
#include <source_location>
#include <string>
#include <string_view>

namespace app {

// The trace of the caller's own call site, as the debug log expects it:
// "#0      function (file:line:column)".
std::string currentTrace(std::source_location where = std::source_location::current());

// Writes "tag:: file:line:column :: message: " and, when extra is not empty, "tag: extra".
void simpleConsoleDebugging(std::string_view tag, std::string_view trace, std::string_view message,
                            std::string_view extra = {});

}  // namespace app
