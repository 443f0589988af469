#include "engine/ui/focus_ring.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/paint.h"
#include "engine/ui/text_measurer.h"
#include "engine/ui/view_root.h"

namespace engine::ui {

namespace {

Rect unite(const Rect& a, const Rect& b) {
  const float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  return {l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
}

bool empty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

// A paint context that draws nothing: it reports the box of each thing a view would draw, as far as the clips
// around it let it show. Shadows are left out (they are soft, not the control's edge), and so are fills that
// cannot be seen.
class BoundsRecorder : public PaintContext {
 public:
  // What would be drawn, what of it the clips let show, and whether it is a text.
  using Sink = std::function<void(const Rect& drawn, const Rect& shown, bool isText)>;
  BoundsRecorder(TextMeasurer* measurer, Sink sink) : measurer_(measurer), sink_(std::move(sink)) {}

  void setClip(const Rect& clip) {
    clips_.clear();
    clips_.push_back(clip);
  }

  void fillRect(const Rect& r, Color color, const BorderRadius&) override {
    if (color.alpha() > 0) report(r, false);
  }
  void strokeRect(const Rect& r, Color color, float, const BorderRadius&) override {
    if (color.alpha() > 0) report(r, false);
  }
  void shadow(const Rect&, const BoxShadow&, const BorderRadius&) override {}
  void text(Offset topLeft, const std::string& text, const FontHandle& font, Color) override {
    if (text.empty()) return;
    const float width = measurer_ ? measurer_->measure(font, text) : 0;
    const float height = font.bakedSize > 0 ? font.bakedSize : font.lineHeight;
    report({topLeft.x, topLeft.y, width, height}, true);
  }
  void arc(Offset center, float radius, float, float, Color, float width) override {
    report(Rect{center.x - radius, center.y - radius, 2 * radius, 2 * radius}.inflate(width / 2), false);
  }
  void triangle(Offset a, Offset b, Offset c, Color) override { points({a, b, c}, 0); }
  void image(const Rect& dst, const std::shared_ptr<const DecodedImage>&, const Rect&) override { report(dst, false); }
  void drawLine(Offset a, Offset b, Color, float width) override { points({a, b}, width); }
  void drawPolyline(const std::vector<Offset>& pts, Color, float width) override { points(pts, width); }
  void drawCircle(Offset center, float radius, Color) override {
    report({center.x - radius, center.y - radius, 2 * radius, 2 * radius}, false);
  }
  void pushClip(const Rect& r) override { clips_.push_back(clips_.back().intersect(r)); }
  void popClip() override {
    if (clips_.size() > 1) clips_.pop_back();
  }

 private:
  void points(const std::vector<Offset>& pts, float width) {
    if (pts.empty()) return;
    Rect r{pts[0].x, pts[0].y, 0, 0};
    for (const Offset& p : pts) r = unite(r, {p.x, p.y, 0, 0});
    report(r.inflate(std::max(width / 2, 0.5f)), false);
  }
  void report(const Rect& r, bool isText) {
    const Rect shown = r.intersect(clips_.back());
    if (!empty(shown)) sink_(r, shown, isText);
  }

  TextMeasurer* measurer_;
  Sink sink_;
  std::vector<Rect> clips_{};
};

// Paints `e` and what it holds into the recorder, as the renderer would; `skip` (and what it holds) is left
// out, and so is any part that cannot reach `near`.
void record(BoundsRecorder& rec, Element& e, Offset origin, const Rect& clip, const Element* skip,
            const std::optional<Rect>& near) {
  if (&e == skip) return;
  const View& view = e.view();
  if (view.isOffstage(e)) return;
  const Rect box = Rect::fromOffsetSize(origin, e.size);
  // Some views draw a little outside their box (a shadow, a ripple), as the renderer allows for.
  if (near && !box.inflate(40).overlaps(*near)) return;
  rec.setClip(clip);
  view.paint(rec, e, origin);
  const Rect inner = view.clipsChildren() ? clip.intersect(box) : clip;
  for (const auto& c : e.children()) record(rec, *c, origin + c->offset, inner, skip, near);
}

// What the window and the clipping views around `e` let show of the screen.
Rect visibleArea(const Element& e, Size screen) {
  Rect shown{0, 0, screen.width, screen.height};
  for (const Element* a = e.parent(); a; a = a->parent())
    if (a->view().clipsChildren()) shown = shown.intersect(a->globalRect());
  return shown;
}

}  // namespace

FocusRing FocusRing::around(Element& focused, Size screen) {
  TextMeasurer* measurer = nullptr;
  if (ViewRoot* root = focused.root()) {
    try {
      measurer = &root->textMeasurer();
    } catch (const std::exception&) {
      measurer = nullptr;  // a tree without text: the texts are measured as nothing wide
    }
  }
  const Rect shown = visibleArea(focused, screen);
  const Rect box = Rect::fromOffsetSize(focused.globalOffset(), focused.size);

  // What the control draws, and what of it shows (with the room round its texts).
  std::optional<Rect> whole, content;
  BoundsRecorder own(measurer, [&](const Rect& all, const Rect& part, bool isText) {
    const float gap = isText ? kTextGap : 0;
    whole = whole ? unite(*whole, all) : all;
    content = content ? unite(*content, part.inflate(gap)) : part.inflate(gap);
  });
  record(own, focused, box.topLeft(), shown, nullptr, std::nullopt);
  const Rect drawn = content ? *content : box.intersect(shown);
  const Rect all = whole ? *whole : box;

  // A side where the control is cut off by a list or the window keeps to its edge; the others may run past the
  // list's edge (into its padding) by the ring's width, within the window.
  Rect ring = drawn.inflate(kOutset);
  {
    float l = ring.x, t = ring.y, r = ring.right(), b = ring.bottom();
    if (all.x < shown.x - 0.5f) l = std::max(l, shown.x);
    if (all.y < shown.y - 0.5f) t = std::max(t, shown.y);
    if (all.right() > shown.right() + 0.5f) r = std::min(r, shown.right());
    if (all.bottom() > shown.bottom() + 0.5f) b = std::min(b, shown.bottom());
    ring = Rect{l, t, r - l, b - t}.intersect(Rect{0, 0, screen.width, screen.height});
  }
  // The texts that other views draw where the ring would go push its side back to their edge.
  float left = ring.x, top = ring.y, right = ring.right(), bottom = ring.bottom();
  Element* topLevel = &focused;
  while (topLevel->parent()) topLevel = topLevel->parent();
  BoundsRecorder others(measurer, [&](const Rect&, const Rect& t, bool isText) {
    if (!isText || !t.overlaps(ring) || t.overlaps(drawn)) return;
    if (t.bottom() <= drawn.y)
      top = std::max(top, t.bottom());
    else if (t.y >= drawn.bottom())
      bottom = std::min(bottom, t.y);
    else if (t.right() <= drawn.x)
      left = std::max(left, t.right());
    else if (t.x >= drawn.right())
      right = std::min(right, t.x);
  });
  record(others, *topLevel, topLevel->offset, Rect{0, 0, screen.width, screen.height}, &focused, ring);
  return {Rect{left, top, std::max(0.f, right - left), std::max(0.f, bottom - top)}};
}

}  // namespace engine::ui
