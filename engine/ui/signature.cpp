/*
 * Implements a signing pad. SignatureState keeps the strokes as lists of points in pad
 * coordinates, and each change rebuilds a PadBox that paints them and feeds pointer input back
 * into the state. A tap or drag start begins a stroke, and each drag update extends the last one;
 * both call onSign. getData and encodePng turn the strokes into an image and PNG bytes through the
 * view root's picture backend, and they report failures as errored futures instead of throwing.
 */
#include "engine/ui/signature.h"

#include <cstring>
#include <stdexcept>

#include "engine/ui/view_root.h"

namespace engine::ui {

namespace {
class PadBox : public RenderView {
 public:
  struct Props {
    SignatureState* state{};
    Color color{};
    float strokeWidth{};
    std::shared_ptr<const CustomPainter> background{};
    size_t revision{};  // strokes changed
  };
  explicit PadBox(Props p) : props(std::move(p)) {}
  Props props{};
  Size performLayout(Element&, const BoxConstraints& c) const override { return c.biggest(); }
  bool clipsChildren() const override { return true; }
  void paint(PaintContext& ctx, Element& self, Offset origin) const override {
    // Shifts every draw by the box's origin, so the background painter and the strokes work in
    // pad-local coordinates.
    struct Shifted : Canvas {
      Canvas& inner;
      Offset o{};
      Shifted(Canvas& c, Offset off) : inner(c), o(off) {}
      void drawLine(Offset a, Offset b, Color color, float w) override { inner.drawLine(a + o, b + o, color, w); }
      void drawPolyline(const std::vector<Offset>& pts, Color color, float w) override {
        std::vector<Offset> moved{};
        moved.reserve(pts.size());
        for (auto& p : pts) moved.push_back(p + o);
        inner.drawPolyline(moved, color, w);
      }
      void drawCircle(Offset c, float r, Color color) override { inner.drawCircle(c + o, r, color); }
    } canvas(ctx, origin);
    ctx.pushClip(Rect::fromOffsetSize(origin, self.size));
    if (props.background) props.background->paint(canvas, self.size);
    for (auto& stroke : props.state->strokes()) {
      // A one-point stroke, such as one made by a tap, is drawn as a dot whose diameter is the
      // stroke width.
      if (stroke.size() == 1)
        canvas.drawCircle(stroke[0], props.strokeWidth / 2, props.color);
      else
        canvas.drawPolyline(stroke, props.color, props.strokeWidth);
    }
    ctx.popClip();
  }
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element& self, PointerHandler& h) const override {
    SignatureState* st = props.state;
    std::weak_ptr<Element> weak = self.weak_from_this();
    // Clamps a drag point into the pad, so a finger leaving the pad draws along its edge instead.
    // If the element is already gone, the point is returned unchanged.
    auto inside = [weak](Offset p) {
      auto e = weak.lock();
      if (!e) return p;
      return Offset{std::clamp(p.x, 0.f, e->size.width), std::clamp(p.y, 0.f, e->size.height)};
    };
    h.onTap = [st, weak](Offset local) {
      // The state is held by raw pointer, so each callback first checks through the weak element
      // that the pad still exists.
      if (!weak.lock()) return;
      st->beginStroke(local);
    };
    h.acceptsDrag = [](Offset, Offset) { return true; };
    h.onDragStart = [st, weak, inside](Offset local) {
      if (weak.lock()) st->beginStroke(inside(local));
    };
    h.onDragUpdate = [st, weak, inside](Offset, Offset local) {
      if (weak.lock()) st->extendStroke(inside(local));
    };
    return true;
  }
};

}  // namespace

std::unique_ptr<State> Signature::createState() const { return std::make_unique<SignatureState>(); }

void SignatureState::beginStroke(Offset p) {
  setState([&] { strokes_.push_back({p}); });
  if (widget().props.onSign) widget().props.onSign();
}

void SignatureState::extendStroke(Offset p) {
  // A drag update with no stroke yet starts an empty stroke, so back() is always valid.
  if (strokes_.empty()) strokes_.push_back({});
  setState([&] { strokes_.back().push_back(p); });
  if (widget().props.onSign) widget().props.onSign();
}

void SignatureState::clear() {
  setState([&] { strokes_.clear(); });
}

ViewPtr SignatureState::build(BuildContext&) {
  size_t points = 0;
  for (auto& s : strokes_) points += s.size();
  // The total point count serves as the revision, so any added point yields a PadBox with
  // different props.
  return make<PadBox>(
      {this, widget().props.color, widget().props.strokeWidth, widget().props.backgroundPainter, points});
}

Future<std::shared_ptr<const DecodedImage>> SignatureState::getData() const {
  using Result = Future<std::shared_ptr<const DecodedImage>>;
  // An unmounted pad has no size or root to draw with, so it returns an errored future.
  if (!mounted()) return Result::error(std::logic_error("Signature pad is not shown"));
  auto pictures = detail::elementOf(context()).root()->backends().pictures;
  if (!pictures) return Result::error(std::logic_error("No picture encoder"));
  Size size = context().size();
  // Sizes are rounded and kept at least 1x1. For example, a pad 0.4 wide gives an image 1 pixel
  // wide.
  int w = std::max(1, int(std::lround(size.width))), h = std::max(1, int(std::lround(size.height)));
  try {
    return Result::value(pictures->drawStrokes(strokes_, w, h, widget().props.color, widget().props.strokeWidth));
  } catch (...) {
    return Result::error(std::current_exception());
  }
}

Future<std::vector<uint8_t>> encodePng(BuildContext& context, const std::shared_ptr<const DecodedImage>& image) {
  // The root is checked before its backends are read; a missing root or encoder gives the same
  // error.
  auto pictures = detail::elementOf(context).root() ? detail::elementOf(context).root()->backends().pictures : nullptr;
  if (!pictures) return Future<std::vector<uint8_t>>::error(std::logic_error("No picture encoder"));
  try {
    return Future<std::vector<uint8_t>>::value(pictures->encodePng(*image));
  } catch (...) {
    return Future<std::vector<uint8_t>>::error(std::current_exception());
  }
}

}  // namespace engine::ui
