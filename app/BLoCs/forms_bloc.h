#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "app/BLoCs/bloc.h"
#include "app/dataTypes/form_data.h"
#include "app/prelude.h"
#include "engine/ui/text_field.h"

namespace packages {
class SharedPreferences;
}

namespace app {

class AppBloc;

// The form definitions and the form the user opened. The server's "/forms" answer is cached in
// the preference "@forms" as a JSON string of the body text; while that cache exists, pulls
// read it and never contact the server.
class FormsBloc : public Bloc {
 public:
  static constexpr const char* kFormsKey = "@forms";

  explicit FormsBloc(AppBloc& appBloc);

  void setSelectedForm(std::shared_ptr<FormData> form) { selectedForm_ = std::move(form); }
  const std::shared_ptr<FormData>& getSelectedForm() const { return selectedForm_; }
  const std::optional<std::vector<std::shared_ptr<FormData>>>& getForms() const { return forms_; }
  // Stores the list and publishes a redraw.
  void setForms(std::vector<std::shared_ptr<FormData>> forms);
  // Publishes a redraw (the value is always true).
  void updateStream();
  Stream<bool> statusStream() const { return streamController_.stream(); }

  // Reads the cache, fetching "/forms" first when there is none.
  Future<void> pullForms();
  // Always fetches and overwrites the cache, then reads it.
  Future<void> forcePullForms();

  void dispose() override {}

 private:
  // Fetches "/forms", reads the body and caches it.
  Future<void> fetchReadAndCache(std::shared_ptr<packages::SharedPreferences> preferences, bool printBody);
  // The body text held by the cached value, or nothing when it cannot be read (or is not a text).
  static std::optional<std::string> cachedBody(std::optional<std::string> stored);
  void readBody(const std::string& body);

  AppBloc& appBloc_;
  std::shared_ptr<FormData> selectedForm_;
  std::optional<std::vector<std::shared_ptr<FormData>>> forms_;
  std::shared_ptr<engine::ui::TextEditingController> controller_ = engine::ui::TextEditingController::create();
  StreamController<bool> streamController_ = StreamController<bool>::broadcast();
};

}  // namespace app
