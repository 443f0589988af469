#include "engine/ui/text_field.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/runtime/utf8.h"
#include "engine/ui/media_query.h"
#include "engine/ui/theme.h"
#include "engine/ui/view_root.h"

namespace engine::ui {

std::shared_ptr<TextEditingController> TextEditingController::create(std::string text) {
  return std::make_shared<TextEditingController>(std::move(text));
}

namespace {
// The text itself when it is UTF-8 (no copy), else repaired.
std::string wellFormed(std::string text) {
  if (utf8::isValid(text)) return text;
  return utf8::repaired(text);
}

// A selection of a text on its character boundaries: an offset inside a character goes to its start, one past
// the end to the end.
TextSelection onBoundaries(const std::string& text, TextSelection s) {
  return {utf8::floorBoundary(text, s.baseOffset), utf8::floorBoundary(text, s.extentOffset)};
}
}  // namespace

TextEditingController::TextEditingController(std::string text)
    : text_(wellFormed(std::move(text))), selection_(TextSelection::collapsed(text_.size())) {}

void TextEditingController::setText(std::string text) {
  text = wellFormed(std::move(text));
  if (text == text_) return;
  text_ = std::move(text);
  selection_ = TextSelection::collapsed(text_.size());
  notify();
}

void TextEditingController::setValue(std::string text, TextSelection s) {
  text = wellFormed(std::move(text));
  s = onBoundaries(text, s);
  if (text == text_ && s == selection_) return;
  text_ = std::move(text);
  selection_ = s;
  notify();
}

void TextEditingController::setSelection(TextSelection s) {
  s = onBoundaries(text_, s);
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

using utf8::nextBoundary;
using utf8::previousBoundary;

bool isSpace(char c) { return c == ' ' || c == '\t'; }
// Where a move by a word ends: over the spaces next to the cursor, then over the word.
size_t previousWord(const std::string& s, size_t at) {
  while (at > 0 && isSpace(s[at - 1])) --at;
  while (at > 0 && !isSpace(s[at - 1])) at = previousBoundary(s, at);
  return at;
}
size_t nextWord(const std::string& s, size_t at) {
  while (at < s.size() && isSpace(s[at])) ++at;
  while (at < s.size() && !isSpace(s[at])) at = nextBoundary(s, at);
  return at;
}

// What a double click selects: the run of characters of one kind (letters and digits, spaces, or marks)
// around the character at `at`; at the end of the text, around the last character.
enum class CharacterKind { space, word, mark };
CharacterKind kindAt(const std::string& s, size_t at) {
  const char32_t c = utf8::decode(s, at);
  if (c == ' ' || c == '\t' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x3000) return CharacterKind::space;
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '_' ? CharacterKind::word : CharacterKind::mark;
  // Beyond ASCII: the signs of Latin-1, the general punctuation (dashes, quotes) and the CJK marks are marks.
  if ((c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x206F) ||
      (c >= 0x3001 && c <= 0x303F))
    return CharacterKind::mark;
  return CharacterKind::word;
}
TextSelection wordAround(const std::string& s, size_t at) {
  if (s.empty()) return {};
  at = utf8::floorBoundary(s, at);
  if (at >= s.size()) at = previousBoundary(s, s.size());
  const CharacterKind kind = kindAt(s, at);
  size_t from = at, to = nextBoundary(s, at);
  while (from > 0 && kindAt(s, previousBoundary(s, from)) == kind) from = previousBoundary(s, from);
  while (to < s.size() && kindAt(s, to) == kind) to = nextBoundary(s, to);
  return {from, to};
}

// The byte offset in the shown text (one bullet per character of a hidden text) of an offset in the text.
size_t shownOffset(const std::string& text, size_t offset, bool obscure) {
  if (!obscure) return offset;
  return utf8::characterCount(std::string_view(text).substr(0, std::min(offset, text.size()))) *
         std::char_traits<char>::length(kMaskBullet);
}

// Lays out label, text line, underline and error text; paints the text, and while the field is edited its
// selection and cursor.
class InputBox : public RenderView {
 public:
  struct Props {
    std::string label{};
    TextStyle labelStyle{};
    std::string text{};
    TextStyle style{};
    bool obscure = false;
    bool focused = false;
    TextSelection selection{};
    BorderSide underline{};
    float underlineRadius = 0;
    std::optional<std::string> error{};
    Color errorColor{};
    bool readOnly = false;
    VoidCallback onTap{};
    std::function<void()> focus{};
    // The mouse on the text, at a distance from the box's left edge: a press on the field being edited, and the
    // start (on a field not being edited) and the moves of a drag.
    std::function<void(float x, const PointerPress&)> press{};
    std::function<void(float x)> dragStart{};
    std::function<void(float x)> dragTo{};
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
    const std::string shown = shownText();
    const bool editing = props.focused && !props.readOnly;
    const Color textColor = props.style.color.value_or(Colors::black87);
    if (editing || !shown.empty()) {
      ctx.pushClip(tr);
      const float scroll = editing ? scrollOf(self) : 0;
      const Offset at{tr.x - scroll, tr.y};
      if (editing) {
        const size_t from = std::min(props.selection.baseOffset, props.selection.extentOffset);
        const size_t to = std::max(props.selection.baseOffset, props.selection.extentOffset);
        if (from != to) {
          const float x0 = xAt(self, from), x1 = xAt(self, to);
          ctx.fillRect({at.x + x0, tr.y, x1 - x0, tr.height}, kSelectionColor, {});
        }
      }
      if (!shown.empty()) ctx.text(at, shown, *l.textFont, textColor);
      if (editing) ctx.fillRect({at.x + xAt(self, props.selection.extentOffset), tr.y, 1.5f, tr.height}, textColor, {});
      ctx.popClip();
    }
    // The line sits on whole pixels and keeps the width its border names, focused or not; a corner
    // radius larger than half the line cannot be drawn on it and is left out.
    const float lineY = std::round(tr.bottom() + 6);
    const float width = props.underline.width <= 0 ? 1 : props.underline.width;
    const float radius = props.underlineRadius <= width / 2 ? props.underlineRadius : 0;
    ctx.fillRect({origin.x, lineY, self.size.width, width}, props.underline.color, BorderRadius{radius, radius, 0, 0});
  }

  static constexpr Color kSelectionColor{0x5A2196F3};

  float xAt(Element& self, size_t offset) const { return lineOf(self).xAt(offset); }
  float scrollOf(Element& self) const { return lineOf(self).scroll(props.selection.extentOffset); }

  // The one line of text as it is measured: where each offset is and which offset is nearest to a point.
  struct Line {
    const TextMeasurer* measurer = nullptr;
    const FontHandle* font = nullptr;
    std::string text{};
    bool obscure = false;
    float width = 0;
    // How far the text is from the start of the box, in points, at a byte offset of the text.
    float xAt(size_t offset) const {
      const size_t shownAt = shownOffset(text, std::min(offset, text.size()), obscure);
      return measurer->measure(*font, shown().substr(0, shownAt));
    }
    // A text longer than its line is moved left so that the cursor stays in sight.
    float scroll(size_t cursor) const { return std::max(0.0f, xAt(cursor) - (width - 2)); }
    // Where a point `x` points from the start of the box falls in the text: the character boundary nearest to
    // it, and the start of the character under it (past the end: the last one's). The line is measured once.
    struct Hit {
      size_t nearest = 0;
      size_t under = 0;
    };
    Hit hitAt(float x, std::optional<size_t> scrolledTo) const {
      const std::vector<float> stops = measurer->caretStops(*font, shown());
      // stops[i] is where the i-th character starts, the last one where the text ends.
      if (scrolledTo) {
        const size_t at = utf8::characterCount(std::string_view(text).substr(0, std::min(*scrolledTo, text.size())));
        x += std::max(0.0f, stops[std::min(at, stops.size() - 1)] - (width - 2));
      }
      size_t nearest = 0, under = 0;
      for (size_t i = 1; i < stops.size(); ++i) {
        if (std::abs(stops[i] - x) < std::abs(stops[nearest] - x)) nearest = i;
        if (stops[i - 1] <= x) under = i - 1;
      }
      Hit hit{};
      size_t at = 0;
      for (size_t i = 0; i <= std::max(nearest, under); ++i, at = nextBoundary(text, at)) {
        if (i == nearest) hit.nearest = at;
        if (i == under) hit.under = at;
      }
      return hit;
    }
    std::string shown() const {
      if (!obscure) return text;
      std::string out;
      const size_t count = utf8::characterCount(text);
      out.reserve(count * std::char_traits<char>::length(kMaskBullet));
      for (size_t i = 0; i < count; ++i) out += kMaskBullet;
      return out;
    }
  };
  Line lineOf(Element& self) const {
    auto& l = self.renderState<Layout>();
    return {&self.root()->textMeasurer(), l.textFont, props.text, props.obscure, self.size.width};
  }

  // The text as the field shows it: a hidden text as one bullet per character.
  std::string shownText() const { return Line{nullptr, nullptr, props.text, props.obscure, 0}.shown(); }

  bool hitTestSelf(const Element&) const override { return true; }
  // A read-only field is a stop for Tab only when a tap on it does something (opens a picker).
  bool takesFocus(Element&) const override { return !props.readOnly || props.onTap; }
  bool pointerHandler(Element&, PointerHandler& h) const override {
    auto tap = props.onTap;
    auto focus = props.focus;
    if (props.readOnly || !props.press) {
      h.onTap = [tap, focus, readOnly = props.readOnly](Offset) {
        if (!readOnly && focus) focus();
        if (tap) tap();
      };
      return true;
    }
    // The mouse edits the text: a press on the field being edited puts the cursor where it lands, selects a
    // word (a double click) or all (a triple one), or with Shift moves the selection's end there; a drag across
    // the text selects (one up or down the screen is left to what scrolls it). Each lands on the text as it is
    // when it comes, which keys handled in the same frame may have changed since the line was drawn.
    const bool focused = props.focused;
    if (focused) h.onPress = [press = props.press](Offset local, const PointerPress& p) { press(local.x, p); };
    h.acceptsDrag = [](Offset, Offset delta) { return std::abs(delta.x) >= std::abs(delta.y); };
    h.onDragStart = [focused, dragStart = props.dragStart](Offset local) {
      if (!focused) dragStart(local.x);
    };
    h.onDragUpdate = [dragTo = props.dragTo](Offset, Offset local) { dragTo(local.x); };
    h.onTap = [tap, focus](Offset) {
      if (focus) focus();
      if (tap) tap();
    };
    return true;
  }
};

// Where a point `x` points from the left of a field's editor falls in the field's text as it is now, scrolled
// as the field being edited shows it.
InputBox::Line::Hit hitIn(const TextFieldState& field, float x) {
  Element* editor = field.editorElement();
  const std::string& text = field.controller().text();
  if (!editor || !editor->root() || !editor->renderState<InputBox::Layout>().textFont)
    return {text.size(), text.size()};
  const InputBox::Line line{&editor->root()->textMeasurer(), editor->renderState<InputBox::Layout>().textFont, text,
                            field.widget().props.obscureText, editor->size.width};
  return line.hitAt(x, field.hasFocus() ? std::optional(field.controller().selection().extentOffset) : std::nullopt);
}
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

std::string TextFieldState::filtered(const std::string& text) const {
  const auto& pattern = widget().props.allowPattern;
  if (!pattern) return text;
  std::regex re(*pattern);
  std::string out{};
  for (size_t at = 0; at < text.size();) {
    const size_t next = nextBoundary(text, at);
    const std::string ch = text.substr(at, next - at);
    if (std::regex_match(ch, re)) out += ch;
    at = next;
  }
  return out;
}

void TextFieldState::userEdit(const std::string& newText) {
  std::string next = filtered(utf8::repaired(newText));
  auto& c = controller();
  if (next == c.text()) return;
  c.setText(next);
  if (widget().props.onChanged) widget().props.onChanged(next);
}

void TextFieldState::applyEdit(std::string text, TextSelection selection) {
  auto& c = controller();
  const bool changed = text != c.text();
  c.setValue(std::move(text), selection);
  if (changed && widget().props.onChanged) widget().props.onChanged(c.text());
}

void TextFieldState::insertText(const std::string& typed) {
  std::string clean{};
  for (char ch : utf8::repaired(typed)) {
    if (ch == '\n' || ch == '\t') ch = ' ';
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) continue;
    clean += ch;
  }
  clean = filtered(clean);
  auto& c = controller();
  const auto& sel = c.selection();
  const size_t from = std::min({sel.baseOffset, sel.extentOffset, c.text().size()});
  const size_t to = std::min(std::max(sel.baseOffset, sel.extentOffset), c.text().size());
  if (clean.empty() && from == to) return;
  std::string next = c.text().substr(0, from) + clean + c.text().substr(to);
  applyEdit(std::move(next), TextSelection::collapsed(from + clean.size()));
}

bool TextFieldState::editKey(EditingKey key, bool extend, bool byWord) {
  auto& c = controller();
  const std::string& text = c.text();
  const TextSelection sel = c.selection();
  const size_t from = std::min(sel.baseOffset, sel.extentOffset);
  const size_t to = std::max(sel.baseOffset, sel.extentOffset);
  const bool hidden = widget().props.obscureText;
  // Where the cursor goes: with Shift the selection's extent moves and its base stays.
  auto moveTo = [&](size_t at) {
    TextSelection next = extend ? TextSelection{sel.baseOffset, at} : TextSelection::collapsed(at);
    if (next == sel) return false;
    c.setSelection(next);
    return true;
  };
  auto erase = [&](size_t a, size_t b) {
    if (a == b) return false;
    applyEdit(text.substr(0, a) + text.substr(b), TextSelection::collapsed(a));
    return true;
  };
  switch (key) {
    case EditingKey::left:
      if (!extend && from != to) return moveTo(from);
      return moveTo(byWord ? previousWord(text, sel.extentOffset) : previousBoundary(text, sel.extentOffset));
    case EditingKey::right:
      if (!extend && from != to) return moveTo(to);
      return moveTo(byWord ? nextWord(text, sel.extentOffset) : nextBoundary(text, sel.extentOffset));
    case EditingKey::home:
      return moveTo(0);
    case EditingKey::end:
      return moveTo(text.size());
    case EditingKey::backspace:
      if (from != to) return erase(from, to);
      return erase(byWord ? previousWord(text, from) : previousBoundary(text, from), from);
    case EditingKey::deleteForward:
      if (from != to) return erase(from, to);
      return erase(from, byWord ? nextWord(text, from) : nextBoundary(text, from));
    case EditingKey::selectAll: {
      TextSelection all{0, text.size()};
      if (all == sel) return false;
      c.setSelection(all);
      return true;
    }
    case EditingKey::copy:
    case EditingKey::cut: {
      // What a hidden text holds never leaves the field.
      if (hidden || from == to || !mounted()) return false;
      Element& self = detail::elementOf(context());
      if (!self.root()) return false;
      self.root()->clipboard().setText(text.substr(from, to - from));
      return key == EditingKey::cut ? erase(from, to) : true;
    }
    case EditingKey::paste: {
      if (!mounted()) return false;
      Element& self = detail::elementOf(context());
      if (!self.root()) return false;
      const std::string pasted = self.root()->clipboard().text();
      if (pasted.empty()) return false;
      insertText(pasted);
      return true;
    }
  }
  return false;
}

void TextFieldState::placeCursor(size_t offset) { controller().setSelection(TextSelection::collapsed(offset)); }

void TextFieldState::pointerPress(float x, const PointerPress& press) {
  auto& c = controller();
  if (press.clicks >= 3 || (press.clicks == 2 && widget().props.obscureText)) {
    // A hidden text is all one word: where its spaces are is not shown.
    c.setSelection({0, c.text().size()});
    return;
  }
  const auto hit = hitIn(*this, x);
  if (press.clicks == 2)
    c.setSelection(wordAround(c.text(), hit.under));
  else if (press.shift)
    c.setSelection({c.selection().baseOffset, hit.nearest});
  else
    c.setSelection(TextSelection::collapsed(hit.nearest));
}

void TextFieldState::pointerDragStart(float x) {
  // Measured as the line was shown before the field took the keyboard (from its start).
  const size_t at = hitIn(*this, x).nearest;
  requestFocus();
  if (hasFocus()) placeCursor(at);
}

void TextFieldState::pointerDragTo(float x) {
  if (!hasFocus()) return;
  auto& c = controller();
  c.setSelection({c.selection().baseOffset, hitIn(*this, x).nearest});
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
  // A control that makes a new controller at each rebuild hands the field its own text again; while the field
  // is edited, the cursor and the selection stay where the keyboard left them.
  TextEditingController& next = controller();
  if (listened_ && listened_ != &next && hasFocus() && listened_->text() == next.text())
    next.setSelection(listened_->selection());
  listenTo(&next);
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
                         .selection = controller().selection(),
                         .underline = line,
                         .underlineRadius = p.decoration.borderTopRadius,
                         .error = errorText_,
                         .errorColor = theme.colorScheme.error,
                         .readOnly = p.readOnly,
                         .onTap = p.onTap,
                         .focus = [this] { requestFocus(); },
                         .press = [this](float x, const PointerPress& p) { pointerPress(x, p); },
                         .dragStart = [this](float x) { pointerDragStart(x); },
                         .dragTo = [this](float x) { pointerDragTo(x); }});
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
