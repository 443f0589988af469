#include "engine/ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/media_query.h"
#include "engine/ui/theme.h"
#include "engine/ui/view_root.h"

namespace engine::ui {

std::shared_ptr<TextEditingController> TextEditingController::create(std::string text) {
  return std::make_shared<TextEditingController>(std::move(text));
}

TextEditingController::TextEditingController(std::string text)
    : text_(std::move(text)), selection_(TextSelection::collapsed(text_.size())) {}

void TextEditingController::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  selection_ = TextSelection::collapsed(text_.size());
  notify();
}

void TextEditingController::setSelection(TextSelection s) {
  s.baseOffset = std::min(s.baseOffset, text_.size());
  s.extentOffset = std::min(s.extentOffset, text_.size());
  if (s == selection_) return;
  selection_ = s;
  notify();
}

int TextEditingController::addListener(std::function<void()> fn) {
  listeners_[nextListener_] = std::move(fn);
  return nextListener_++;
}

void TextEditingController::removeListener(int id) { listeners_.erase(id); }

void TextEditingController::notify() {
  ++revision_;
  auto copy = listeners_;
  for (auto& [id, fn] : copy) fn();
}

namespace {
// What a hidden text shows for each of its characters (the renderer's editor draws the same).
constexpr const char* kMaskBullet = "\xE2\x80\xA2";

// Splits UTF-8 text into its characters.
std::vector<std::string> characters(const std::string& s) {
  std::vector<std::string> out{};
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// Lays out label, text line, underline and error text; paints all but the text being edited.
class InputBox : public RenderView {
 public:
  struct Props {
    std::string label{};
    TextStyle labelStyle{};
    std::string text{};
    TextStyle style{};
    bool obscure = false;
    bool focused = false;
    BorderSide underline{};
    float underlineRadius = 0;
    std::optional<std::string> error{};
    Color errorColor{};
    bool readOnly = false;
    VoidCallback onTap{};
    std::function<void()> focus{};
  };
  explicit InputBox(Props p) : props(std::move(p)) {}
  Props props{};
  Views childViews() const override {
    if (!props.error) return {};
    return {text(*props.error, TextStyle{props.errorColor, 12, FontWeight::normal, {}})};
  }

  struct Layout : RenderState {
    const FontHandle* textFont = nullptr;
    const FontHandle* labelFont = nullptr;
    const FontHandle* smallLabelFont = nullptr;
    float lineTop = 0;
    // What the faces were looked up for: a rebuild hands the box a new view with, mostly, the same styles, and
    // a form lays out hundreds of fields.
    TextStyle fontStyle{};
    std::string labelFamily{};
    float fontScale = 0;
  };

  Size performLayout(Element& self, const BoxConstraints& c) const override {
    auto& l = self.renderState<Layout>();
    float scale = MediaQuery::textScaleOf(self);
    TextMeasurer& fonts = self.root()->textMeasurer();
    if (!l.textFont || scale != l.fontScale || !(props.style == l.fontStyle) ||
        props.labelStyle.fontFamily != l.labelFamily) {
      l.textFont = &fonts.font(props.style, scale);
      l.labelFont = &fonts.font(props.labelStyle.fontFamily, props.style.fontSize.value_or(16) * scale, false);
      l.smallLabelFont = &fonts.font(props.labelStyle.fontFamily, 12 * scale, false);
      l.fontStyle = props.style;
      l.labelFamily = props.labelStyle.fontFamily;
      l.fontScale = scale;
    }
    l.lineTop = props.label.empty() ? 12 : l.smallLabelFont->lineHeight + 8;
    // Measured though it does not size the box, so the face has every character it shows before it is drawn.
    fonts.measure(*l.textFont, shownText());
    float h = l.lineTop + l.textFont->lineHeight + 10;
    float w = c.hasBoundedWidth() ? c.maxWidth : 200;
    if (!self.children().empty()) {
      auto& err = *self.children()[0];
      Size es = err.layout(BoxConstraints{0, w, 0, kInfinity});
      err.offset = {0, h + 6};
      h += es.height + 6;
    }
    return c.constrain({w, h});
  }

  Rect textRect(Element& self, Offset origin) const {
    auto& l = self.renderState<Layout>();
    return {origin.x, origin.y + l.lineTop, self.size.width, l.textFont->lineHeight};
  }

  void paint(PaintContext& ctx, Element& self, Offset origin) const override {
    auto& l = self.renderState<Layout>();
    bool floating = props.focused || !props.text.empty();
    Color labelColor = props.labelStyle.color.value_or(Color(0x99000000));
    if (!props.label.empty()) {
      if (floating)
        ctx.text({origin.x, origin.y + 4}, props.label, *l.smallLabelFont, labelColor);
      else
        ctx.text({origin.x, origin.y + l.lineTop}, props.label, *l.labelFont, labelColor);
    }
    Rect tr = textRect(self, origin);
    // A focused field's text is drawn by the renderer's editor, in this place.
    if (!(props.focused && !props.readOnly) && !props.text.empty()) {
      ctx.pushClip(tr);
      ctx.text(tr.topLeft(), shownText(), *l.textFont, props.style.color.value_or(Colors::black87));
      ctx.popClip();
    }
    // The line sits on whole pixels and keeps the width its border names, focused or not; a corner
    // radius larger than half the line cannot be drawn on it and is left out.
    const float lineY = std::round(tr.bottom() + 6);
    const float width = props.underline.width <= 0 ? 1 : props.underline.width;
    const float radius = props.underlineRadius <= width / 2 ? props.underlineRadius : 0;
    ctx.fillRect({origin.x, lineY, self.size.width, width}, props.underline.color, BorderRadius{radius, radius, 0, 0});
  }

  // The text as the field shows it: a hidden text as one bullet per character (the editor shows the same).
  std::string shownText() const {
    if (!props.obscure) return props.text;
    std::string shown;
    for (size_t i = 0; i < characters(props.text).size(); ++i) shown += kMaskBullet;
    return shown;
  }

  bool hitTestSelf(const Element&) const override { return true; }
  // A read-only field is a stop for Tab only when a tap on it does something (opens a picker).
  bool takesFocus(Element&) const override { return !props.readOnly || props.onTap; }
  bool pointerHandler(Element&, PointerHandler& h) const override {
    auto tap = props.onTap;
    auto focus = props.focus;
    bool readOnly = props.readOnly;
    h.onTap = [tap, focus, readOnly](Offset) {
      if (!readOnly && focus) focus();
      if (tap) tap();
    };
    return true;
  }
};
}  // namespace

TextField::TextField(Props p) : props(std::move(p)) {}

std::unique_ptr<State> TextField::createState() const { return std::make_unique<TextFieldState>(); }

std::string TextField::describe(const Element& e) const {
  auto* s = static_cast<TextFieldState*>(e.stateBase());
  std::string out = "label \"" + props.decoration.labelText + "\"";
  if (s) out += props.obscureText ? " text (obscured)" : " text \"" + s->controller().text() + "\"";
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): errorText() reads the same state twice
  if (s && s->errorText()) out += " error \"" + *s->errorText() + "\"";
  if (s && s->hasFocus()) out += " focused";
  return out;
}

TextEditingController& TextFieldState::controller() const {
  return widget().props.controller ? *widget().props.controller : *own_;
}

bool TextFieldState::hasFocus() const {
  if (!mounted()) return false;
  Element& self = detail::elementOf(context());
  return self.root() && self.root()->focusedField() == &self;
}

void TextFieldState::requestFocus() {
  if (!mounted() || widget().props.readOnly) return;
  Element& self = detail::elementOf(context());
  if (!self.root()) return;
  auto& c = controller();
  if (!hasFocus()) c.setSelection(TextSelection::collapsed(c.text().size()));
  self.root()->requestFocus(&self);
}

Element* TextFieldState::editorElement() const {
  if (!mounted() || widget().props.readOnly) return nullptr;
  const auto& children = detail::elementOf(context()).children();
  if (children.empty()) return nullptr;
  Element* box = children[0].get();
  return dynamic_cast<const InputBox*>(&box->view()) ? box : nullptr;
}

Rect TextFieldState::editorRect(Offset origin) const {
  Element* box = editorElement();
  if (!box) return {};
  return static_cast<const InputBox&>(box->view()).textRect(*box, origin);
}

std::string TextFieldState::filtered(const std::string& text) const {
  const auto& pattern = widget().props.allowPattern;
  if (!pattern) return text;
  std::regex re(*pattern);
  std::string out{};
  for (auto& ch : characters(text))
    if (std::regex_match(ch, re)) out += ch;
  return out;
}

void TextFieldState::userEdit(const std::string& newText) {
  std::string next = filtered(newText);
  auto& c = controller();
  if (next == c.text()) return;
  c.setText(next);
  if (widget().props.onChanged) widget().props.onChanged(next);
}

void TextFieldState::submit() {
  if (widget().props.onSubmitted) widget().props.onSubmitted(controller().text());
}

bool TextFieldState::validate() {
  std::optional<std::string> err{};
  if (widget().props.validator) err = widget().props.validator(controller().text());
  setState([&] { errorText_ = err; });
  return !err;
}

void TextFieldState::listenTo(TextEditingController* c) {
  if (listened_ == c) return;
  if (listened_) listened_->removeListener(listenerId_);
  listened_ = c;
  listenedHold_ = widget().props.controller;
  listenerId_ = c->addListener([this] { setState(); });
}

void TextFieldState::initState() {
  if (!widget().props.controller) own_ = TextEditingController::create();
  listenTo(&controller());
  form_ = context().findAncestorStateOfType<FormState>();
  if (form_ && widget().props.validator) form_->add(this);
}

void TextFieldState::didUpdateWidget(const View&) {
  if (!widget().props.controller && !own_) own_ = TextEditingController::create();
  listenTo(&controller());
}

void TextFieldState::dispose() {
  if (listened_) listened_->removeListener(listenerId_);
  listened_ = nullptr;
  listenedHold_.reset();
  if (form_) form_->remove(this);
}

TextStyle TextFieldState::resolvedStyle() {
  return TextStyle{Colors::black87, 16, FontWeight::normal, {}}.merge(widget().props.style);
}

ViewPtr TextFieldState::build(BuildContext& context) {
  const auto& p = widget().props;
  const auto& theme = Theme::of(context);
  bool focused = hasFocus();
  BorderSide fallback = p.decoration.border.value_or(BorderSide{Color(0x6B000000), 1});
  BorderSide line = focused ? p.decoration.focusedBorder.value_or(
                                  p.decoration.border ? *p.decoration.border : BorderSide{theme.primaryColor, 2})
                            : p.decoration.enabledBorder.value_or(fallback);
  if (errorText_) line.color = theme.colorScheme.error;
  TextStyle labelStyle = p.decoration.labelStyle;
  if (focused && !labelStyle.color) labelStyle.color = theme.primaryColor;

  return make<InputBox>({.label = p.decoration.labelText,
                         .labelStyle = labelStyle,
                         .text = controller().text(),
                         .style = resolvedStyle(),
                         .obscure = p.obscureText,
                         .focused = focused,
                         .underline = line,
                         .underlineRadius = p.decoration.borderTopRadius,
                         .error = errorText_,
                         .errorColor = theme.colorScheme.error,
                         .readOnly = p.readOnly,
                         .onTap = p.onTap,
                         .focus = [this] { requestFocus(); }});
}

std::unique_ptr<State> Form::createState() const { return std::make_unique<FormState>(); }

bool FormState::validate() {
  bool ok = true;
  auto fields = fields_;
  for (auto* f : fields) ok = f->validate() && ok;
  return ok;
}

void FormState::add(TextFieldState* f) { fields_.push_back(f); }
void FormState::remove(TextFieldState* f) { std::erase(fields_, f); }

}  // namespace engine::ui
