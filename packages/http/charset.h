#pragma once
#include <string>
#include <string_view>

namespace packages::http {

// The charset parameter of a Content-Type value, in lower case; "" when it names none.
std::string charsetOf(std::string_view contentType);

// Response bytes as UTF-8 text: kept as they are when the content type names UTF-8 or US-ASCII,
// read as Latin-1 otherwise (Latin-1 named, no charset, or any other charset).
std::string decodeBody(std::string_view bytes, std::string_view contentType);

}  // namespace packages::http
