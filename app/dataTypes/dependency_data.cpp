/*
 * Reads dependency conditions from their JSON objects and writes them back as maps.
 * populateDependencies passes each list element through fromJson, so an element that is not an
 * object, or a field of the wrong JSON type, throws JsonTypeError.
 */
#include "app/dataTypes/dependency_data.h"

#include "app/dataTypes/json_readers.h"

namespace app {

using engine::Json;

DependencyData DependencyData::fromJson(const Json& json) {
  readers::requireObject(json, "dependency");
  DependencyData d;
  d.type = readers::text(json, "type");
  d.value = readers::valueAt(json, "value");
  readers::text(json, "operation");  // read for its type only; nothing evaluates it
  d.questionId = readers::text(json, "question_id");
  return d;
}

Json DependencyData::toMap() const {
  // value is written back as read, so an absent value comes out as null, like the two optional
  // texts.
  return Json{{"type", readers::orNull(type)}, {"value", value}, {"question_id", readers::orNull(questionId)}};
}

std::vector<DependencyData> populateDependencies(const Json& list) {
  readers::requireList(list, "dependencies");
  std::vector<DependencyData> out;
  out.reserve(list.size());
  for (const auto& element : list) out.push_back(DependencyData::fromJson(element));
  return out;
}

}  // namespace app
