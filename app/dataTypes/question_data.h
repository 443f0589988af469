#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/dataTypes/dependency_data.h"
#include "engine/runtime/json.h"

namespace app {

// What every question shares. The seven kinds in question_data_types/ derive from it and add the
// answer store of their kind; forms hold them as std::shared_ptr<QuestionData>.
class QuestionData {
 public:
  // Makes JSON values, whose noexcept constructor could throw only from inside the library's own checks.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  QuestionData() = default;
  QuestionData(const QuestionData&) = default;
  QuestionData& operator=(const QuestionData&) = default;
  QuestionData(QuestionData&&) = default;
  QuestionData& operator=(QuestionData&&) = default;
  virtual ~QuestionData() = default;

  std::optional<std::string> questionId;
  std::optional<std::string> questionDescription;
  std::optional<std::string> questionType;
  std::optional<int64_t> position;
  std::optional<std::vector<DependencyData>> dependencies;
  engine::Json answerHint;
  // A map shared by the records built from one question (null pointer: no data type).
  std::shared_ptr<engine::Json> dataType;
  engine::Json answer;
  engine::Json rawDependencies;
  std::optional<bool> requiredQuestion;

  // Refuses a value of the wrong JSON type, and a "data_type" that is neither object, text nor list.
  static QuestionData fromJson(const engine::Json& json);
  // The record for debug log lines.
  virtual engine::Json toMap() const;

  // Whether the question passes the DONE check of its form.
  static bool checkHasBeenAnswered(const QuestionData& question);
  // The same, where a required "image_upload" question counts as answered only when a photo or
  // file is queued for it: `filedQuestions` holds the ids of the questions that have one.
  static bool checkHasBeenAnswered(const QuestionData& question, const std::set<std::string>& filedQuestions);
  // {questionId: {"value": ..., "attachments": []}}, or the empty map when unanswered.
  static engine::Json returnAnswerMap(const QuestionData& question);

 protected:
  // A kind's own copy of the shared fields of the record it is built from.
  void copyFrom(const QuestionData& source, bool withDataType);
};

// `dataType` as QuestionData::fromJson reads it: the object itself, or a one-entry map
// {"data_type": value} for a text or a list; null for absent or null.
std::shared_ptr<engine::Json> readDataType(const engine::Json& json);
// The answer map of one question.
engine::Json answerEntry(const QuestionData& question, engine::Json value);
// Whether an entry of `entries` holds something the inspector entered: a value other than the one
// it began with in `initial` (an entry `initial` lacks began as null). Null and the empty text hold
// nothing, whatever the entry began with.
bool holdsEnteredValue(const engine::Json& entries, const engine::Json& initial);

}  // namespace app
