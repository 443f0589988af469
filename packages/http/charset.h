#pragma once
#include <string>
#include <string_view>

namespace packages::http {

// The charset parameter of a Content-Type value, in lower case; "" when it names none.
std::string charsetOf(std::string_view contentType);

// The media type of a Content-Type value ("application/json"), in lower case, without parameters.
std::string mediaTypeOf(std::string_view contentType);

// Response bytes as UTF-8 text: kept as they are when the content type names UTF-8, when it names
// no charset and is a JSON type ("application/json", "text/json", any "+json" type; JSON is UTF-8),
// and when there is no content type and the bytes are JSON; checked when it names US-ASCII (a byte
// above 127 fails with a FormatException); read as Latin-1 otherwise (Latin-1 named, no charset,
// or any other charset).
std::string decodeBody(std::string bytes, std::string_view contentType);

}  // namespace packages::http
