#include "engine/ui/signature.h"

#include <cairo.h>

#include <cstring>
#include <stdexcept>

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
    struct Shifted : Canvas {
      Canvas& inner;
      Offset o{};
      Shifted(Canvas& c, Offset off) : inner(c), o(off) {}
      void drawLine(Offset a, Offset b, Color color, float w) override { inner.drawLine(a + o, b + o, color, w); }
      void drawPolyline(const std::vector<Offset>& pts, Color color, float w) override {
        std::vector<Offset> moved{};
        for (auto& p : pts) moved.push_back(p + o);
        inner.drawPolyline(moved, color, w);
      }
      void drawCircle(Offset c, float r, Color color) override { inner.drawCircle(c + o, r, color); }
    } canvas(ctx, origin);
    ctx.pushClip(Rect::fromOffsetSize(origin, self.size));
    if (props.background) props.background->paint(canvas, self.size);
    for (auto& stroke : props.state->strokes()) {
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
    auto inside = [weak](Offset p) {
      auto e = weak.lock();
      if (!e) return p;
      return Offset{std::clamp(p.x, 0.f, e->size.width), std::clamp(p.y, 0.f, e->size.height)};
    };
    h.onTap = [st, weak](Offset local) {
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

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::unique_ptr<State> Signature::createState() const { return std::make_unique<SignatureState>(); }

void SignatureState::beginStroke(Offset p) {
  setState([&] { strokes_.push_back({p}); });
  if (widget().props.onSign) widget().props.onSign();
}

void SignatureState::extendStroke(Offset p) {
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
  return make<PadBox>(
      {this, widget().props.color, widget().props.strokeWidth, widget().props.backgroundPainter, points});
}

Future<std::shared_ptr<const DecodedImage>> SignatureState::getData() const {
  if (!mounted())
    return Future<std::shared_ptr<const DecodedImage>>::error(std::logic_error("Signature pad is not shown"));
  Size size = context().size;
  int w = std::max(1, int(std::lround(size.width))), h = std::max(1, int(std::lround(size.height)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  Color c = widget().props.color;
  cairo_set_source_rgba(cr, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.alpha() / 255.0);
  cairo_set_line_width(cr, widget().props.strokeWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  for (auto& stroke : strokes_) {
    if (stroke.empty()) continue;
    cairo_move_to(cr, stroke[0].x, stroke[0].y);
    if (stroke.size() == 1) cairo_line_to(cr, stroke[0].x, stroke[0].y);
    for (size_t i = 1; i < stroke.size(); ++i) cairo_line_to(cr, stroke[i].x, stroke[i].y);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Cairo keeps premultiplied BGRA words; images here are plain RGBA bytes.
  auto img = DecodedImage::create(w, h);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t px{};
      std::memcpy(&px, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
      uint8_t a = px >> 24;
      auto un = [a](uint32_t v) { return a ? uint8_t(std::min(255u, (v * 255 + a / 2) / a)) : uint8_t(0); };
      uint8_t* out = img->rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      out[0] = un((px >> 16) & 0xFF);
      out[1] = un((px >> 8) & 0xFF);
      out[2] = un(px & 0xFF);
      out[3] = a;
    }
  cairo_surface_destroy(surface);
  return Future<std::shared_ptr<const DecodedImage>>::value(std::move(img));
}

std::vector<uint8_t> encodePngBlocking(const DecodedImage& image) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* in = image.rgba.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
      uint32_t a = in[3];
      auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
      uint32_t px = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
      std::memcpy(data + size_t(y) * size_t(stride) + size_t(x) * 4, &px, 4);
    }
  cairo_surface_mark_dirty(surface);
  std::vector<uint8_t> out{};
  cairo_status_t st = cairo_surface_write_to_png_stream(surface, appendBytes, &out);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("PNG encoding failed: ") + cairo_status_to_string(st));
  return out;
}

Future<std::vector<uint8_t>> encodePng(std::shared_ptr<const DecodedImage> image) {
  try {
    return Future<std::vector<uint8_t>>::value(encodePngBlocking(*image));
  } catch (...) {
    return Future<std::vector<uint8_t>>::error(std::current_exception());
  }
}

}  // namespace engine::ui
