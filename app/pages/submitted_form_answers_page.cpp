#include "app/pages/submitted_form_answers_page.h"

#include <algorithm>
#include <set>
#include <string>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/pages/answer_texts.h"
#include "app/prelude.h"
#include "engine/runtime/lifetime.h"
#include "engine/ui/ellipsized_text.h"
#include "engine/ui/ui.h"

namespace app {

namespace ui = engine::ui;

namespace {

constexpr float kImageWidth = 300;
constexpr float kImageHeight = 200;
constexpr float kImageGap = 10;

// An image keeps its own size in a list that is wider than it.
ui::ViewPtr networkImage(const std::string& url) {
  return ui::make<ui::Align>({.alignment = ui::Alignment::topLeft(),
                              .child = ui::Image::network(url, kImageWidth, kImageHeight, ui::BoxFit::cover),
                              .heightFactor = 1});
}

ui::ViewPtr fixedList(ui::Views rows) {
  return ui::make<ui::ListView>({.children = std::move(rows), .shrinkWrap = true, .scrollable = false});
}

// The images of `urls` one under another, a gap between two.
ui::ViewPtr imageList(const std::vector<std::string>& urls) {
  ui::Views images;
  for (const auto& url : urls)
    images.push_back(images.empty() ? networkImage(url)
                                    : ui::make<ui::Padding>({.padding = ui::EdgeInsets::only(0, kImageGap, 0, 0),
                                                             .child = networkImage(url)}));
  return fixedList(std::move(images));
}

// Whether a stored value holds no answer: nothing, or an empty map or list.
bool isBlank(const Json& value) {
  return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// The kind that a data type gives the field `key` of an entry; "" when it names none.
std::string fieldKind(const QuestionData& question, const std::string& key) {
  if (!question.dataType || !question.dataType->is_object()) return "";
  auto it = question.dataType->find(key);
  return it != question.dataType->end() && it->is_string() ? it->get<std::string>() : "";
}

// The text of a field of an entry: dates as the date questions show theirs, nothing for a field
// without an answer.
std::string fieldText(const QuestionData& question, const std::string& key, const Json& value) {
  if (isBlank(value)) return "";
  const std::string kind = fieldKind(question, key);
  if (value.is_string() && !value.get<std::string>().empty()) {
    if (kind == "date") return formatStoredTime(value.get<std::string>(), "dd-MM-yyyy");
    if (kind == "datetime") return formatStoredTime(value.get<std::string>(), "dd-MM-yyyy H:mm a");
    if (kind == "time") return formatStoredTime(value.get<std::string>(), "H:mm a");
  }
  return valueText(value);
}

// "key value" lines, each ended by a line break, from a map of answers.
std::string linesOf(const Json& map, const QuestionData& question) {
  std::string out;
  for (const auto& [key, value] : map.items()) out += key + " " + fieldText(question, key, value) + "\n";
  return out;
}

// The lines of a postal address as they are written on an envelope; empty parts are left out.
ui::ViewPtr addressLines(const Json& address, const ui::TextStyle& style) {
  const auto part = [&](const char* name) {
    auto it = address.find(name);
    return it != address.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string town = part("suburb");
  for (const char* name : {"state", "postcode"})
    if (auto text = part(name); !text.empty()) town += (town.empty() ? "" : " ") + text;
  ui::Views lines;
  for (const std::string& line : {part("address_one"), part("address_two"), town, part("country")})
    if (!line.empty()) lines.push_back(ui::text(line, style));
  return ui::make<ui::Column>({.children = std::move(lines),
                               .crossAxisAlignment = ui::CrossAxisAlignment::start,
                               .mainAxisSize = ui::MainAxisSize::min});
}

constexpr float kDetailLineHeight = 30;
constexpr float kDetailGap = 12;

// A key at the left and its value at the right of one line of a fixed height. Both stay on the line: when they
// do not fit side by side the value gets the room the key leaves, the key keeps at least half the line (less
// when its own text is shorter), and what is left out of either ends in an ellipsis.
class DetailLine : public ui::RenderView {
 public:
  struct Props {
    std::string key{};
    std::string value{};
    ui::TextStyle style{};
  };
  explicit DetailLine(Props p) : props(std::move(p)) {}
  Props props{};

  ui::Views childViews() const override {
    return {ui::ellipsizedText(props.key, props.style, ui::TextAlign::left),
            ui::ellipsizedText(props.value, props.style, ui::TextAlign::right)};
  }

  ui::Size performLayout(ui::Element& self, const ui::BoxConstraints& c) const override {
    const float width = c.hasBoundedWidth() ? c.maxWidth : 0;
    const ui::Size line = c.constrain({width, kDetailLineHeight});
    auto& key = *self.children()[0];
    auto& value = *self.children()[1];
    const ui::BoxConstraints natural{0, ui::kInfinity, 0, line.height};
    const float keyNatural = key.layout(natural).width;
    const float valueNatural = value.layout(natural).width;
    float keyWidth = keyNatural, valueWidth = valueNatural;
    if (keyNatural + kDetailGap + valueNatural > line.width) {
      keyWidth =
          std::min(keyNatural, std::max(line.width / 2 - kDetailGap / 2, line.width - kDetailGap - valueNatural));
      valueWidth = std::max(0.f, line.width - kDetailGap - keyWidth);
    }
    const ui::Size keySize = key.layout({0, std::max(0.f, keyWidth), 0, line.height});
    const ui::Size valueSize = value.layout({valueWidth, valueWidth, 0, line.height});
    key.offset = {0, (line.height - keySize.height) / 2};
    value.offset = {line.width - valueSize.width, (line.height - valueSize.height) / 2};
    return line;
  }
  bool clipsChildren() const override { return true; }
};

// One line per entry of a details map: the key at the left, the value at the right.
ui::ViewPtr detailLines(const Json& map, const ui::TextStyle& style) {
  ui::Views rows;
  for (const auto& [key, value] : map.items()) rows.push_back(ui::make<DetailLine>({key, valueText(value), style}));
  return fixedList(std::move(rows));
}

// The key in bold over its value, as wide as the row.
ui::ViewPtr labelled(const std::string& key, const std::string& value, const Font& fonts) {
  return ui::make<ui::Column>(
      {.children = {ui::text(key, fonts.summaryPageTextFontBold()), ui::text(value, fonts.summaryPageTextFont())},
       .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
       .mainAxisSize = ui::MainAxisSize::min});
}

bool isListOfMaps(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value)
    if (!item.is_object()) return false;
  return true;
}

// Defects: every field of every defect; each "photos" line shows the photos of all defects.
ui::ViewPtr defectList(const Json& value, const QuestionData& question, const Font& fonts) {
  std::vector<std::string> photos;
  for (const auto& defect : value)
    for (const auto& [key, field] : defect.items())
      if (key == "photos" && field.is_array())
        for (const auto& photo : field)
          if (photo.is_string()) photos.push_back(photo.get<std::string>());
  ui::Views rows;
  for (const auto& defect : value)
    for (const auto& [key, field] : defect.items()) {
      if (key == "defect_id") continue;
      if (key == "photos") {
        if (!photos.empty()) rows.push_back(imageList(photos));
        continue;
      }
      rows.push_back(labelled(key, fieldText(question, key, field), fonts));
    }
  return fixedList(std::move(rows));
}

// Signatures: every field of every entry; a "photos" line shows that signature's own image.
ui::ViewPtr signatureList(const Json& value, const QuestionData& question, const Font& fonts) {
  ui::Views rows;
  for (const auto& entry : value)
    for (const auto& [key, field] : entry.items()) {
      if (key == "signature_id") continue;
      if (key == "photos") {
        if (field.is_string())
          rows.push_back(networkImage(field.get<std::string>()));
        else if (!isBlank(field))
          rows.push_back(ui::text(valueText(field), fonts.summaryPageTextFont()));
        continue;
      }
      rows.push_back(labelled(key, fieldText(question, key, field), fonts));
    }
  return fixedList(std::move(rows));
}

// The "url" texts of an entry's attachments, in order.
std::vector<std::string> attachmentUrls(const Json& entry) {
  std::vector<std::string> urls;
  if (!entry.is_object() || !entry.contains("attachments") || !entry["attachments"].is_array()) return urls;
  for (const auto& item : entry["attachments"])
    if (item.is_object() && item.contains("url") && item["url"].is_string())
      urls.push_back(item["url"].get<std::string>());
  return urls;
}

const Json* storedEntry(const Json& answers, const std::string& questionId) {
  if (!answers.is_object()) return nullptr;
  auto it = answers.find(questionId);
  if (it == answers.end() || it->is_null()) return nullptr;
  return &*it;
}

// The form definition of the submitted form: the last one with its id.
std::shared_ptr<FormData> definitionOf(const AppBloc& container, const SubmittedFormData& form) {
  std::shared_ptr<FormData> found;
  const auto& forms = container.formsBloc->getForms();
  if (!forms || !form.formId) return found;
  for (const auto& definition : *forms)
    if (definition && definition->formId() == form.formId) found = definition;
  return found;
}

// The selected form's answers are read (from the table, and decoded) off the UI thread when the page
// first shows that form; a progress indicator stands in for them meanwhile.
class SubmittedFormAnswersPageState : public ui::StateOf<SubmittedFormAnswersPage> {
 public:
  void dispose() override { lifetime_.end(); }

  ui::ViewPtr build(ui::BuildContext& context) override {
    auto& container = BlocProvider<AppBloc>::of(context);
    container.dialogBloc->setContext(context);
    const auto& fonts = container.themeBloc->getFonts();
    const auto& decorations = container.themeBloc->getDecorations();
    const auto& selected = container.submittedFormsBloc->getSelectedForm();
    if (!started_ || selected != shown_) startReading(container, selected);

    ui::Views rows;
    rows.push_back(part(ui::make<ui::Align>(
        {.alignment = ui::Alignment::topLeft(), .child = ui::text(widget().title, fonts.basePageTitle())})));
    if (reading_) {
      rows.push_back(ui::make<ui::Center>({.child = ui::make<ui::CircularProgressIndicator>({})}));
    } else if (failure_) {
      rows.push_back(part(ui::text("The answers could not be read: " + *failure_, fonts.summaryPageTextFont())));
    } else if (shown_) {
      std::set<std::string> shown;
      if (auto definition = definitionOf(container, *shown_)) {
        for (const auto& question : definition->questions()) {
          if (!question) continue;
          const std::optional<std::string>& questionId = question->questionId;
          if (!questionId) continue;
          shown.insert(*questionId);
          if (!storedEntry(answers_, *questionId)) continue;
          rows.push_back(
              row(question->questionDescription.value_or(""), displayAnswer(answers_, *question, context), fonts));
        }
      }
      // What was submitted for questions the definition no longer has is still shown.
      if (answers_.is_object())
        for (const auto& [questionId, entry] : answers_.items()) {
          if (entry.is_null() || shown.count(questionId)) continue;
          const Json value = entry.is_object() && entry.contains("value") ? entry["value"] : entry;
          rows.push_back(row(questionId, ui::text(valueText(value), fonts.summaryPageTextFont()), fonts));
        }
    }

    auto list = ui::make<ui::ListView>({.children = std::move(rows), .shrinkWrap = true});
    auto body = ui::make<ui::Padding>(
        {.padding = ui::EdgeInsets::symmetric(32, 0), .child = ui::make<ui::Center>({.child = list})});
    return ui::make<ui::Scaffold>(
        {.appBar = ui::make<ui::AppBar>(
             {.backgroundColor = ui::Colors::white, .iconColor = decorations.appBarIconColor().color, .elevation = 0}),
         .body = body});
  }

 private:
  // Drops what was shown and starts reading the answers of `form`; a reading still under way for
  // another form is let go.
  void startReading(AppBloc& container, const std::shared_ptr<SubmittedFormData>& form) {
    started_ = true;
    lifetime_.renew();
    shown_ = form;
    answers_ = Json();
    failure_.reset();
    reading_ = static_cast<bool>(form);
    if (form)
      unawaited(read(container.databaseBloc->getDatabase().value_or(packages::Database()), *form, lifetime_.token()));
  }

  Future<void> read(packages::Database database, SubmittedFormData form, engine::LifetimeToken alive) {
    Json answers;
    std::optional<std::string> failure;
    try {
      answers = co_await SubmittedFormData::getStoredAnswers(std::move(database), std::move(form));
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!alive) co_return;
    setState([&] {
      reading_ = false;
      answers_ = std::move(answers);
      failure_ = std::move(failure);
    });
  }

  static ui::ViewPtr part(ui::ViewPtr child) {
    return ui::make<ui::Padding>({.padding = ui::EdgeInsets::only(0, 0, 0, 10), .child = std::move(child)});
  }
  static ui::ViewPtr row(const std::string& heading, const ui::ViewPtr& answer, const Font& fonts) {
    return ui::make<ui::Column>({.children = {part(ui::text(heading, fonts.summaryPageTextFontBold())),
                                              part(answer ? answer : ui::sizedBox(0, 0))},
                                 .crossAxisAlignment = ui::CrossAxisAlignment::start,
                                 .mainAxisSize = ui::MainAxisSize::min});
  }

  bool started_ = false;
  bool reading_ = false;
  std::shared_ptr<SubmittedFormData> shown_;
  Json answers_;
  std::optional<std::string> failure_;
  engine::Lifetime lifetime_;
};

}  // namespace

std::unique_ptr<ui::State> SubmittedFormAnswersPage::createState() const {
  return std::make_unique<SubmittedFormAnswersPageState>();
}

ui::ViewPtr displayAnswer(const Json& answers, const QuestionData& question, ui::BuildContext& context) {
  auto& container = BlocProvider<AppBloc>::of(context);
  const auto& fonts = container.themeBloc->getFonts();
  const auto style = fonts.summaryPageTextFont();
  const std::string kind = question.questionType.value_or("");
  const Json* entry = question.questionId ? storedEntry(answers, *question.questionId) : nullptr;
  const Json value = entry && entry->is_object() && entry->contains("value") ? (*entry)["value"] : Json();
  auto plain = [&](const Json& v) { return ui::text(valueText(v), style); };

  if (kind == "owner_details" || kind == "additional_details") {
    // What was sent, not what the current definition holds.
    return value.is_object() ? detailLines(value, style) : plain(value);
  }
  if (kind == "boolean") {
    std::string text = valueText(value);
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return ui::text(text, style);
  }
  if (kind == "text" || kind == "int" || kind == "multiple_choice") return value.is_null() ? nullptr : plain(value);
  if (kind == "date" || kind == "datetime" || kind == "time") {
    if (value.is_null()) return nullptr;
    const char* pattern = kind == "date" ? "dd-MM-yyyy" : kind == "datetime" ? "dd-MM-yyyy H:mm a" : "H:mm a";
    return ui::text(value.is_string() ? formatStoredTime(value.get<std::string>(), pattern) : valueText(value), style);
  }
  if (kind == "site")
    return value.is_string() ? ui::text(container.sitesBloc->getSiteName(value.get<std::string>()), style)
                             : plain(value);
  if (kind == "owner_address") return value.is_object() ? addressLines(value, style) : plain(value);
  if (kind == "json" || kind == "multiple_answer")
    return value.is_object() ? ui::text(linesOf(value, question), style) : plain(value);
  // An unanswered list of entries shows nothing.
  if ((kind == "defects" || kind == "multi_sig") && isBlank(value)) return nullptr;
  if (kind == "defects") return isListOfMaps(value) ? defectList(value, question, fonts) : plain(value);
  if (kind == "multi_sig") return isListOfMaps(value) ? signatureList(value, question, fonts) : plain(value);
  if (kind == "image_upload") return imageList(attachmentUrls(entry ? *entry : Json()));
  if (kind == "sign") {
    auto urls = attachmentUrls(entry ? *entry : Json());
    return urls.empty() ? nullptr : networkImage(urls.front());
  }
  return nullptr;
}

}  // namespace app
