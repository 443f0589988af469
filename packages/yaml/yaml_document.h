#pragma once
#include <string>

#include "engine/runtime/json.h"

namespace packages {

// Parses one YAML document into JSON values. Plain scalars are typed by YAML's core schema
// (null, booleans, integers and floats); quoted scalars are always texts. Fails with the
// parser's message on malformed YAML.
engine::Json loadYaml(const std::string& text);

}  // namespace packages
