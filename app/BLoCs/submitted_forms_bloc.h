#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "app/BLoCs/bloc.h"
#include "app/dataTypes/submitted_form_data.h"
#include "app/prelude.h"
#include "engine/ui/text_field.h"

namespace app {

class AppBloc;

// The forms the organisation has already submitted. The list mirrors the table
// "submitted_forms" as of the last reload; the stream tells screens to rebuild from it.
class SubmittedFormsBloc : public Bloc {
 public:
  explicit SubmittedFormsBloc(AppBloc& appBloc) : appBloc_(appBloc) {}

  void setSelectedForm(std::shared_ptr<SubmittedFormData> form) { selectedForm_ = std::move(form); }
  const std::shared_ptr<SubmittedFormData>& getSelectedForm() const { return selectedForm_; }
  // Nothing before the first reload.
  const std::optional<std::vector<SubmittedFormData>>& getSubmittedForms() const { return forms_; }
  // Stores the list, then starts a reload from the table.
  void setForms(std::vector<SubmittedFormData> forms);
  // Empties the list, then starts a reload from the table.
  void clearBloc();
  Stream<bool> statusStream() const { return streamController_.stream(); }

  // Reloads the list from the table, then publishes a redraw.
  Future<void> updateStream();
  // Fetches the list and the answers of each form the table lacks (or holds with the device's own
  // answers only), stores them, reloads, redraws.
  Future<void> pullSubmittedForms();
  // Fetches the answers of every listed form again and stores them, then reloads; no redraw.
  Future<void> forcePullSubmittedForms();

  void dispose() override {}

 private:
  Future<void> pull(bool everyForm);
  packages::Database database() const;

  AppBloc& appBloc_;
  std::shared_ptr<SubmittedFormData> selectedForm_;
  std::optional<std::vector<SubmittedFormData>> forms_;
  std::shared_ptr<engine::ui::TextEditingController> controller_ = engine::ui::TextEditingController::create();
  StreamController<bool> streamController_ = StreamController<bool>::broadcast();
};

}  // namespace app
