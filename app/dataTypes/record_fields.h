#pragma once
// A record's fields written once, as a table, and the readers and writers driven by it: the row,
// the printed form and the server's keys all come from the same list, in the same order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/dataTypes/json_readers.h"
#include "engine/runtime/json.h"
#include "engine/runtime/json_text.h"
#include "engine/runtime/log.h"

namespace app::fields {

// Where a field appears; a field may appear in several places.
enum Where : unsigned {
  inRow = 1,        // the table row the record writes
  inPrinted = 2,    // the record's printed form
  readFromRow = 4,  // read back from the table row
  fromServer = 8,   // a key of the server's entry
};

// The kind of a field follows from its member: text, whole number, real or a JSON value (stored
// in the row as its JSON text); a large JSON value may be kept as its text, read only where it is used.
template <class R>
struct Field {
  using Member = std::variant<std::optional<std::string> R::*, std::optional<int64_t> R::*, std::optional<double> R::*,
                              std::optional<engine::Json> R::*, std::optional<engine::JsonText> R::*>;
  const char* name;
  Member member;
  unsigned where;
};

// How a JSON field is written: as its JSON text (a row) or as the value itself (a printed form).
enum class JsonAs { text, value };

template <class R>
engine::Json valueOf(const R& record, const Field<R>& field, JsonAs json) {
  return std::visit(
      [&](auto member) -> engine::Json {
        const auto& value = record.*member;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<engine::Json>>) {
          if (json == JsonAs::text) return (value ? *value : engine::Json(nullptr)).dump();
          return value ? *value : engine::Json(nullptr);
        } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<engine::JsonText>>) {
          if (json == JsonAs::text) return value ? value->compactText() : std::string("null");
          return value ? value->value() : engine::Json(nullptr);
        } else {
          return readers::orNull(value);
        }
      },
      field.member);
}

// The fields that appear in `where`, in table order, as one object.
template <class R>
engine::Json toObject(const R& record, std::span<const Field<R>> table, Where where, JsonAs json) {
  engine::Json object = engine::Json::object();
  for (const auto& field : table)
    if (field.where & where) object[field.name] = valueOf(record, field, json);
  return object;
}

// Adds the printed form of the fields in `where` ({name: value, ...}) to `out` without a copy of
// the JSON fields.
template <class R>
void appendPrinted(std::string& out, const R& record, std::span<const Field<R>> table, Where where) {
  out += '{';
  bool first = true;
  for (const auto& field : table) {
    if (!(field.where & where)) continue;
    if (!first) out += ", ";
    first = false;
    out += field.name;
    out += ": ";
    std::visit(
        [&](auto member) {
          const auto& value = record.*member;
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<engine::Json>>) {
            if (value)
              engine::appendTextForm(out, *value);
            else
              out += "null";
          } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<engine::JsonText>>) {
            if (value)
              engine::appendTextFormOfJson(out, value->text());
            else
              out += "null";
          } else {
            engine::appendTextForm(out, readers::orNull(value));
          }
        },
        field.member);
  }
  out += '}';
}

// Reads the fields in `where` from `object` in table order; a JSON field is read from its JSON text.
// A value of the wrong type fails with readers::JsonTypeError.
template <class R>
void readInto(R& record, const engine::Json& object, std::span<const Field<R>> table, Where where) {
  for (const auto& field : table) {
    if (!(field.where & where)) continue;
    std::visit(
        [&](auto member) {
          auto& value = record.*member;
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::optional<std::string>>)
            value = readers::text(object, field.name);
          else if constexpr (std::is_same_v<Value, std::optional<int64_t>>)
            value = readers::integer(object, field.name);
          else if constexpr (std::is_same_v<Value, std::optional<double>>)
            value = readers::real(object, field.name);
          else if constexpr (std::is_same_v<Value, std::optional<engine::Json>>)
            value = readers::jsonObjectColumn(object, field.name);
          else
            value = readers::jsonObjectText(object, field.name);
        },
        field.member);
  }
}

// The names of the fields in `where`, in table order.
template <class R>
std::vector<std::string> names(std::span<const Field<R>> table, Where where) {
  std::vector<std::string> out;
  for (const auto& field : table)
    if (field.where & where) out.emplace_back(field.name);
  return out;
}

}  // namespace app::fields
