/*
 * Defines the colours a theme carries and an inherited view that hands them down the tree.
 * ColorScheme and ThemeData are plain values with defaulted equality, and Theme holds one
 * ThemeData for its child. A descendant reads it with Theme::of, which registers a dependency.
 * updateShouldNotify compares the old and new data field by field, so dependents are told only
 * when some colour actually changed.
 */
#pragma once
#include "engine/ui/element.h"
#include "engine/ui/geometry.h"
#include "engine/ui/style.h"

namespace engine::ui {

struct ColorScheme {
  Color primary = Colors::blue;
  Color primaryVariant = Color(0xFF1976D2);
  Color secondary = Colors::blue;
  Color secondaryVariant = Color(0xFF1976D2);
  Color surface = Colors::white;
  Color background = Colors::white;
  Color error = Color(0xFFD32F2F);
  Color onPrimary = Colors::white;
  Color onSecondary = Colors::white;
  Color onSurface = Colors::black;
  Color onBackground = Colors::black;
  Color onError = Colors::white;
  bool operator==(const ColorScheme&) const = default;
};

struct ThemeData {
  Color primaryColor = Colors::blue;
  Color accentColor = Colors::blue;
  Color scaffoldBackgroundColor = Color(0xFFFAFAFA);
  Color canvasColor = Color(0xFFFAFAFA);
  Color dividerColor = Colors::black12;
  ColorScheme colorScheme{};
  // A light theme from one primary colour.
  static ThemeData fromPrimary(Color primary) {
    ThemeData t{};
    // Primary and accent, and the scheme's primary and secondary, all get the one colour; the
    // variants, surfaces and on-colours keep their defaults.
    t.primaryColor = t.accentColor = primary;
    t.colorScheme.primary = t.colorScheme.secondary = primary;
    return t;
  }
  bool operator==(const ThemeData&) const = default;
};

class Theme : public InheritedView {
 public:
  struct Props {
    ThemeData data{};
    ViewPtr child{};
  };
  // The data is copied from the props and the child is moved into the inherited view's child;
  // default props give the default light theme.
  explicit Theme(Props p) : data(p.data) { child = std::move(p.child); }
  ThemeData data{};
  bool updateShouldNotify(const InheritedView& old) const override {
    return static_cast<const Theme&>(old).data != data;
  }
  // The nearest theme (a default light theme without one); registers a dependency.
  static const ThemeData& of(BuildContext& context);
};

}  // namespace engine::ui
