#pragma once
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/runtime/lifetime.h"
#include "engine/ui/backends.h"
#include "engine/ui/element.h"
#include "engine/ui/media_query.h"

namespace engine::ui {

// The keys the view tree acts on itself (a text field's editor takes the others, and these too while it has
// the keyboard, except Tab, Return and Escape).
enum class KeyCode { tab, enter, space, escape, left, right, up, down };
struct KeyPress {
  KeyCode code = KeyCode::enter;
  bool shift = false;
};

// Owns one element tree: schedules its rebuilds on the event loop, lays it out for the
// screen, keeps the keyboard focus and routes pointer input through the laid-out boxes.
enum class EditingKey;

class ViewRoot {
 public:
  explicit ViewRoot(Backends backends, Size screen = {390, 844});
  ~ViewRoot();
  ViewRoot(const ViewRoot&) = delete;
  ViewRoot& operator=(const ViewRoot&) = delete;

  void attach(ViewPtr app);
  // Unmounts the tree: every state is disposed.
  void detach();
  Element* rootElement() const { return root_.get(); }

  void scheduleBuild(Element* e);
  void scheduleLayout();
  // Rebuilds what is dirty, then lays out; runs as a task after setState.
  void flush();
  bool needsFlush() const { return !dirty_.empty() || needsLayout_; }

  void setScreenSize(Size s);
  Size screenSize() const { return screen_; }
  void setTextScaleFactor(float f);
  // Height of the on-screen keyboard that shows while a text field has focus. 0 (the default) is a desktop's
  // physical keyboard: no inset, nothing covered; a phone's keyboard (the widget tester's) is set here.
  void setKeyboardHeight(float h);
  MediaQueryData mediaQuery() const;

  // What has the keyboard: an editable text field, or a control that takes a tap (which shows a focus ring).
  Element* focusedElement() const;
  // The focused element when it is a text field.
  Element* focusedField() const;
  void requestFocus(Element* element);
  void unfocus();
  bool keyboardVisible() const { return focusedField() != nullptr; }
  // Tab and Shift+Tab: the focus goes to the next (step 1) or previous (step -1) control on screen that takes
  // a tap or text, in reading order, round at the ends; with none focused, to the first or the last. Only
  // the top route's controls are visited, so an open dialog or sheet keeps the focus. False when there is
  // no such control.
  bool moveFocus(int step);
  // The stops moveFocus goes through, in its order.
  std::vector<Element*> focusOrder();
  // A key that reached the window: Tab and Shift+Tab move the focus; Space and Return press the focused
  // control; Return in a text field submits it and Escape there puts the keyboard away; otherwise the
  // newest key handler that acts gets the key, and Escape is the back action. True when it was used.
  bool keyPress(const KeyPress& key);
  // Gives the focused control the tap a pointer would; false when nothing but a text field (or nothing) has
  // the focus.
  bool activateFocused();
  void addKeyHandler(const void* owner, std::function<bool(const KeyPress&)> handler);
  void removeKeyHandler(const void* owner);

  // Keyboard input for the focused text field, handled at once: text typed (it replaces the selection) and the
  // editing keys. False when no field has the keyboard.
  bool typeText(const std::string& text);
  bool editKey(EditingKey key, bool extend = false, bool byWord = false);

  // Pointer input in screen coordinates.
  void pointerDown(Offset p, const PointerPress& press = {});
  void pointerMove(Offset p);
  void pointerUp(Offset p);
  bool scroll(Offset p, float dy);
  // The back action (Escape): the newest handler that acts wins (open drawer, then routes).
  bool back();
  void addBackHandler(const void* owner, std::function<bool()> handler);
  void removeBackHandler(const void* owner);

  // The window's close button: asks every close guard and answers whether the window may close
  // now. A guard that answers false keeps the window open; it may ask the user and then call
  // closeWindow(), which closes it without asking again.
  bool requestClose();
  void addCloseGuard(const void* owner, std::function<bool()> mayClose);
  void removeCloseGuard(const void* owner);
  // Closes the window through onCloseWindow (the shell ends the run); guards are not asked.
  void closeWindow();
  std::function<void()> onCloseWindow{};

  // Innermost first.
  std::vector<Element*> hitTest(Offset p) const;

  // The platform's text measurer, image decoder, network loader and picture encoder.
  const Backends& backends() const { return backends_; }
  // The App's network image loader, handed over when the App starts.
  void setNetworkImages(std::shared_ptr<NetworkImageLoader> loader) { backends_.network = std::move(loader); }
  // The clipboard the text fields copy to and paste from; the previous one is returned.
  std::shared_ptr<Clipboard> setClipboard(std::shared_ptr<Clipboard> clipboard);
  Clipboard& clipboard() const { return *backends_.clipboard; }
  // The text measurer; fails with "No text measurer" when the tree was given none.
  TextMeasurer& textMeasurer() const;

  std::string title{};
  // Called when the tree has changed and wants drawing.
  std::function<void()> onNeedsFrame{};
  uint64_t layoutCount() const { return layouts_; }

  // Called by elements.
  void elementUnmounted(Element* e);

 private:
  void updateMedia();
  void requestFlush();
  // After a press: what it did right away (a state set, a stream's event, a future's continuation) is built and
  // laid out before the next event is handled, so a control that shows it is busy or has gone is not pressed
  // again by the same burst of input.
  void settleAfterPress();
  // Scrolls what has the focus into view, clear of the on-screen keyboard.
  void revealFocusedField();
  struct Gesture;

  Backends backends_{};
  std::shared_ptr<Element> root_{};
  ViewPtr app_{};
  Size screen_{};
  float textScale_ = 1.0f;
  float keyboardHeight_ = 0;
  std::set<Element*> dirty_{};
  bool needsLayout_ = true;
  bool revealFocus_ = false;
  bool flushPosted_ = false;
  bool flushing_ = false;
  std::weak_ptr<Element> focused_{};
  MediaQueryData media_{};
  std::unique_ptr<Gesture> gesture_{};
  std::vector<std::pair<const void*, std::function<bool()>>> backHandlers_;
  std::vector<std::pair<const void*, std::function<bool()>>> closeGuards_;
  std::vector<std::pair<const void*, std::function<bool(const KeyPress&)>>> keyHandlers_;
  Lifetime lifetime_;
  uint64_t layouts_ = 0;
};

}  // namespace engine::ui
