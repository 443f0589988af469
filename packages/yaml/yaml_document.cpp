/*
 * Parses YAML text with yaml-cpp and converts the node tree into engine JSON. Plain scalars are
 * typed by their null, boolean, integer and float forms, while quoted or tagged scalars stay text.
 * Parse errors come out as runtime_error "YamlException: ...".
 */
#include "packages/yaml/yaml_document.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>

namespace packages {
namespace {

engine::Json plainScalar(const std::string& s) {
  // The empty alternative makes an empty plain scalar null.
  static const std::regex nullForm("~|null|Null|NULL|");
  static const std::regex trueForm("true|True|TRUE");
  static const std::regex falseForm("false|False|FALSE");
  static const std::regex decimal("[-+]?[0-9]+");
  static const std::regex octal("0o[0-7]+");
  static const std::regex hex("0x[0-9a-fA-F]+");
  static const std::regex floating(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
  static const std::regex infinity(R"([-+]?\.(inf|Inf|INF))");
  static const std::regex nan(R"(\.(nan|NaN|NAN))");
  if (std::regex_match(s, nullForm)) return nullptr;
  if (std::regex_match(s, trueForm)) return true;
  if (std::regex_match(s, falseForm)) return false;
  try {
    // A decimal too large for long long takes the catch path. For example, "99999999999999999999"
    // makes stoll throw out_of_range, and stod then gives 1e20.
    if (std::regex_match(s, decimal)) return std::stoll(s);
    if (std::regex_match(s, octal)) return std::stoll(s.substr(2), nullptr, 8);
    if (std::regex_match(s, hex)) return std::stoll(s.substr(2), nullptr, 16);
  } catch (const std::out_of_range&) {
    return std::stod(s);
  }
  // This check comes after the integer forms, so "12" stays an integer while "12.0", ".5" and
  // "1e3" become doubles.
  if (std::regex_match(s, floating)) return std::stod(s);
  if (std::regex_match(s, infinity))
    return s[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (std::regex_match(s, nan)) return std::numeric_limits<double>::quiet_NaN();
  // Anything else, such as "yes" or "0x", stays a text.
  return s;
}

engine::Json convert(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      return nullptr;
    case YAML::NodeType::Scalar:
      // yaml-cpp tags plain scalars "?"; quoted ones and explicit "!!str" are texts.
      if (node.Tag() == "?") return plainScalar(node.Scalar());
      return node.Scalar();
    case YAML::NodeType::Sequence: {
      engine::Json out = engine::Json::array();
      for (const auto& item : node) out.push_back(convert(item));
      return out;
    }
    case YAML::NodeType::Map: {
      engine::Json out = engine::Json::object();
      // Keys are read as texts. A repeated key overwrites the earlier value.
      for (const auto& item : node) out[item.first.as<std::string>()] = convert(item.second);
      return out;
    }
  }
  // Reached only for a node type outside the cases above.
  return nullptr;
}

}  // namespace

engine::Json loadYaml(const std::string& text) {
  try {
    return convert(YAML::Load(text));
  } catch (const YAML::Exception& e) {
    throw std::runtime_error(std::string("YamlException: ") + e.what());
  }
}

}  // namespace packages
