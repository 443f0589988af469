#pragma once
#include "engine/ui/element.h"
#include "engine/ui/geometry.h"

namespace engine::ui {

struct MediaQueryData {
  Size size{};
  EdgeInsets viewInsets{};  // bottom: the on-screen keyboard while it shows
  float textScaleFactor = 1.0f;
  MediaQueryData copyWith(float textScale) const {
    MediaQueryData d = *this;
    d.textScaleFactor = textScale;
    return d;
  }
  bool operator==(const MediaQueryData&) const = default;
};

// Screen size, keyboard inset and text scale for the views below it.
class MediaQuery : public InheritedView {
 public:
  struct Props {
    MediaQueryData data{};
    ViewPtr child{};
  };
  explicit MediaQuery(Props p) : data(p.data) { child = std::move(p.child); }
  MediaQueryData data{};
  bool updateShouldNotify(const InheritedView& old) const override {
    return static_cast<const MediaQuery&>(old).data != data;
  }
  // Registers a dependency: the caller rebuilds when the data changes.
  static const MediaQueryData& of(BuildContext& context);
  // The text scale of the nearest media query, 1.0 without one.
  static float textScaleOf(BuildContext& context);
};

}  // namespace engine::ui
