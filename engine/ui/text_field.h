#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/ui/basic_views.h"

namespace engine::ui {

struct TextSelection {
  size_t baseOffset = 0;
  size_t extentOffset = 0;
  static TextSelection collapsed(size_t offset) { return {offset, offset}; }
  bool operator==(const TextSelection&) const = default;
};

// The text of a field, shared between the field and the code that reads or sets it. The text is always UTF-8:
// bytes that are not (from outside, or pasted) are kept as U+FFFD, one for each ill-formed part. The
// selection's offsets always stand on character boundaries of the text: one inside a character goes to the
// character's start, one past the end to the end.
class TextEditingController {
 public:
  static std::shared_ptr<TextEditingController> create(std::string text = {});
  explicit TextEditingController(std::string text = {});

  const std::string& text() const { return text_; }
  // Replaces the text; the cursor goes to the end.
  void setText(std::string text);
  const TextSelection& selection() const { return selection_; }
  void setSelection(TextSelection s);
  // Replaces the text and the selection at once (one change for the listeners).
  void setValue(std::string text, TextSelection s);
  void clear() { setText({}); }

  int addListener(std::function<void()> fn);
  void removeListener(int id);
  // Bumped at every change, so an editor can tell whether the text moved under it.
  uint64_t revision() const { return revision_; }

 private:
  void notify();
  std::string text_{};
  TextSelection selection_{};
  std::map<int, std::function<void()>> listeners_;
  int nextListener_ = 1;
  uint64_t revision_ = 0;
};

// The keys that move in a field's text, select in it, delete from it and reach the clipboard.
enum class EditingKey { left, right, home, end, backspace, deleteForward, selectAll, copy, cut, paste };

enum class TextInputType { text, number, numberSignedDecimal, emailAddress, phone };
enum class TextCapitalization { none, sentences, words, characters };

struct InputDecoration {
  std::string labelText{};
  TextStyle labelStyle{};  // unset colour: grey, or the primary colour while focused
  // The underline: when enabled, focused, and the fallback for both.
  std::optional<BorderSide> enabledBorder{};
  std::optional<BorderSide> focusedBorder{};
  std::optional<BorderSide> border{};
  float borderTopRadius = 0;
};

using FieldValidator = std::function<std::optional<std::string>(const std::string&)>;

// A one-line text field with an underline and a label; with a validator it joins the
// enclosing Form.
class TextField : public StatefulView {
 public:
  struct Props {
    std::shared_ptr<TextEditingController> controller{};
    InputDecoration decoration{};
    TextInputType keyboardType = TextInputType::text;
    TextCapitalization textCapitalization = TextCapitalization::none;
    // A pattern of one character; what does not match is dropped, typed or pasted.
    std::optional<std::string> allowPattern{};
    bool obscureText = false;
    bool readOnly = false;
    VoidCallback onTap{};
    std::function<void(const std::string&)> onChanged{};
    // Return in the field: the keyboard goes away, then this is told the text (a sign-in's last field signs in).
    std::function<void(const std::string&)> onSubmitted{};
    FieldValidator validator{};
    TextStyle style{};
  };
  explicit TextField(Props p);
  Props props{};
  std::unique_ptr<State> createState() const override;
  std::string describe(const Element& e) const override;
};

class TextFieldState : public StateOf<TextField> {
 public:
  TextEditingController& controller() const;
  bool hasFocus() const;
  void requestFocus();
  // Text from a test: filtered, stored (the cursor at its end), reported.
  void userEdit(const std::string& newText);
  // Typed text: it takes the place of the selection (filtered; a line break becomes a space).
  void insertText(const std::string& typed);
  // An editing key; `extend` (Shift) moves the selection's extent instead of the cursor, `byWord` (Ctrl) moves
  // and deletes by words. A hidden text is never copied or cut out. False when the key changed nothing.
  bool editKey(EditingKey key, bool extend = false, bool byWord = false);
  // Puts the cursor at a byte offset of the text (inside a character: at its start).
  void placeCursor(size_t offset);
  // The mouse on the text, `x` points from the left of the field: a press on the field being edited (the cursor
  // goes where it lands; a double click selects the word there, a triple one all; Shift moves the selection's
  // end), the start of a drag on a field not being edited (it takes the keyboard, the cursor where the drag
  // began) and each move of a drag (the selection's end follows). Each is measured on the text as it is then.
  void pointerPress(float x, const PointerPress& press);
  void pointerDragStart(float x);
  void pointerDragTo(float x);
  // Return was pressed in the field: runs its submit action, if it has one.
  void submit();
  // What the input filter lets through of text.
  std::string filtered(const std::string& text) const;
  // Runs the validator; its text (if any) shows under the field.
  bool validate();
  const std::optional<std::string>& errorText() const { return errorText_; }
  TextStyle resolvedStyle();
  // The element that paints the field's text; none when the field is read-only (nothing is edited there).
  Element* editorElement() const;

  void initState() override;
  void didUpdateWidget(const View& old) override;
  void dispose() override;
  ViewPtr build(BuildContext& context) override;

 private:
  void listenTo(TextEditingController* c);
  // Stores an edit of the keyboard and reports a changed text.
  void applyEdit(std::string text, TextSelection selection);
  std::shared_ptr<TextEditingController> own_{};
  TextEditingController* listened_ = nullptr;
  std::shared_ptr<TextEditingController> listenedHold_{};
  int listenerId_ = 0;
  std::optional<std::string> errorText_{};
  class FormState* form_ = nullptr;
};

// Groups text fields so that their validators run together.
class Form : public StatefulView {
 public:
  struct Props {
    ViewPtr child{};
  };
  explicit Form(Props p) : props(std::move(p)) {}
  Props props{};
  std::unique_ptr<State> createState() const override;
};

class FormState : public StateOf<Form> {
 public:
  // Runs every field's validator and shows their texts; true when all pass.
  bool validate();
  void add(TextFieldState* f);
  void remove(TextFieldState* f);
  ViewPtr build(BuildContext&) override { return widget().props.child; }

 private:
  std::vector<TextFieldState*> fields_{};
};

}  // namespace engine::ui
