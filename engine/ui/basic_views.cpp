/*
 * Lays out and paints the basic views. Each view's performLayout takes the parent's
 * BoxConstraints, lays out its children with constraints derived from them, sets their offsets
 * relative to itself and returns its own size. What paint needs later (a resolved colour, broken
 * text lines, a face) is kept in a per-element RenderState. Paint then draws from the stored size
 * and that state at the given origin. Buttons, checkboxes, list tiles and scroll views also fill
 * in pointer handlers for taps, drags and scrolling.
 */
#include "engine/ui/basic_views.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/ui/ellipsized_text.h"
#include "engine/ui/media_query.h"
#include "engine/ui/tap.h"
#include "engine/ui/theme.h"
#include "engine/ui/view_root.h"

namespace engine::ui {

// Two shadows that grow with elevation: elevation 6 gives offset (0,3) with 9, then offset (0,1.5)
// with 3. Zero or below gives none.
std::vector<BoxShadow> elevationShadow(float elevation) {
  if (elevation <= 0) return {};
  return {BoxShadow{Color(0x33000000), {0, elevation * 0.5f}, elevation * 1.5f, 0},
          BoxShadow{Color(0x1F000000), {0, elevation * 0.25f}, elevation * 0.5f, 0}};
}

void PaintContext::box(const Rect& r, const BoxDecoration& d) {
  // A circle uses half the shorter side for every corner, so a 56x40 box gets 20.
  BorderRadius radius = d.circle ? BorderRadius::circular(std::min(r.width, r.height) / 2) : d.borderRadius;
  for (auto& s : d.boxShadow) shadow(r, s, radius);
  // A missing colour, or one with zero alpha, counts as no fill.
  const bool filled = d.color && d.color->alpha();
  if (d.border && filled && d.color->alpha() == 255) {
    // An opaque box with a border: the border's colour under the whole box and the fill inside it, so
    // the rounded edge has one outline and not the fill's soft edge under an inset stroke. A translucent
    // fill cannot cover what is under it, so it is drawn alone and the border stroked over its edge.
    const float w = d.border->width <= 0 ? 1.0f : d.border->width;
    // Inner corners shrink by the border width and never go below 0: a 4-wide border on radius 10
    // leaves 6 inside, and on radius 3 a square corner.
    auto inner = [w](float corner) { return std::max(0.0f, corner - w); };
    fillRect(r, d.border->color, radius);
    fillRect(r.inflate(-w), *d.color,
             BorderRadius{inner(radius.topLeft), inner(radius.topRight), inner(radius.bottomRight),
                          inner(radius.bottomLeft)});
    return;
  }
  if (filled) fillRect(r, *d.color, radius);
  // A border width of zero or less is stroked as 1.
  if (d.border) strokeRect(r, d.border->color, d.border->width <= 0 ? 1.0f : d.border->width, radius);
}

TextStyle DefaultTextStyle::of(Element& context) {
  TextStyle base{Colors::black87, kDefaultFontSize, FontWeight::normal, {}};
  // The nearest DefaultTextStyle is merged over the black87 base at the default size, and this
  // element depends on it, so a change there reaches this text.
  if (auto* d = context.dependOnInheritedViewOfExactType<DefaultTextStyle>()) base = base.merge(d->style);
  return base;
}

TextStyle resolveTextStyle(Element& self, const TextStyle& own) { return DefaultTextStyle::of(self).merge(own); }

ViewPtr text(std::string data, TextStyle style, TextAlign align) {
  return make<Text>({std::move(data), std::move(style), align});
}

namespace {
// Per-element cache: the face is looked up again only when the style or scale changes, and the
// lines are broken again only when the face, width, maxLines, the measurer's generation or the
// text change.
struct TextLayout : RenderState {
  const FontHandle* font = nullptr;
  std::vector<TextLine> lines{};
  Color color{};
  // What the lines were broken from: a rebuild hands the element a new view with, mostly, the same text.
  std::string brokenText{};
  float brokenWidth = -1;
  int brokenMaxLines = 0;
  uint64_t brokenGeneration = 0;
  // What the face was looked up for.
  TextStyle fontStyle{};
  float fontScale = 0;
};

// The last kept line continued with as much of the text after it as fits in front of an ellipsis: the text
// from where that line starts, cut at a character (not only at a word), so the line shows as much as it can.
TextLine ellipsized(TextMeasurer& fonts, const FontHandle& font, const std::string& text,
                    const std::vector<TextLine>& kept, float maxWidth) {
  static const std::string kEllipsis = "\xE2\x80\xA6";
  // Where the last kept line starts: after the lines before it and the breaks (spaces, line ends) between.
  size_t start = 0;
  // Each earlier kept line is found by searching forward from the end of the one before. If a kept
  // line is not in the text verbatim, the last line is returned as it was broken.
  for (size_t i = 0; i + 1 < kept.size(); ++i) {
    start = text.find(kept[i].text, start);
    if (start == std::string::npos) return kept.back();
    start += kept[i].text.size();
    while (start < text.size() && (text[start] == ' ' || text[start] == '\n')) ++start;
  }
  std::string rest = text.substr(start);
  // Only the rest up to the next line end is used, since the result must stay one line.
  if (auto nl = rest.find('\n'); nl != std::string::npos) rest.resize(nl);
  // The character boundaries of the rest; the longest prefix that fits with the ellipsis is found by halving.
  std::vector<size_t> ends;
  // Each byte not of the form 10xxxxxx starts a UTF-8 character, so cuts never split a character.
  for (size_t i = 0; i < rest.size(); ++i)
    if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) ends.push_back(i);
  ends.push_back(rest.size());
  auto candidate = [&](size_t n) {
    std::string s = rest.substr(0, ends[n]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s + kEllipsis;
  };
  // lo is the largest count known to fit and starts at 0 (the ellipsis alone), even if that
  // overflows. For rest "abcdef" fitting "abcd" plus the ellipsis: mid 3 fits, so lo is 3; mid 5
  // does not, so hi is 4; mid 4 fits, so the result is "abcd" with the ellipsis.
  size_t lo = 0, hi = ends.size() - 1;
  while (lo < hi) {
    // Rounding mid up keeps the loop moving when lo is hi - 1.
    size_t mid = (lo + hi + 1) / 2;
    if (fonts.measure(font, candidate(mid)) <= maxWidth)
      lo = mid;
    else
      hi = mid - 1;
  }
  std::string line = candidate(lo);
  return {line, fonts.measure(font, line)};
}

Element* onlyChild(Element& self) { return self.children().empty() ? nullptr : self.children()[0].get(); }

Size layoutText(Element& self, const BoxConstraints& c, const Text::Props& props, bool ellipsis) {
  auto& tl = self.renderState<TextLayout>();
  TextStyle style = resolveTextStyle(self, props.style);
  TextMeasurer& fonts = self.root()->textMeasurer();
  const float scale = MediaQuery::textScaleOf(self);
  const FontHandle* font = tl.font;
  // Compared by value, so rebuilds that resolve to the same style keep the same face.
  if (!font || scale != tl.fontScale || !(style == tl.fontStyle)) {
    font = &fonts.font(style, scale);
    tl.fontStyle = style;
    tl.fontScale = scale;
  }
  tl.color = *style.color;  // NOLINT(bugprone-unchecked-optional-access): a resolved style has a color
  // Only these inputs trigger a new break; otherwise the kept lines are reused.
  if (font != tl.font || c.maxWidth != tl.brokenWidth || props.maxLines != tl.brokenMaxLines ||
      fonts.generation() != tl.brokenGeneration || props.data != tl.brokenText) {
    tl.font = font;
    tl.brokenGeneration = fonts.generation();
    tl.brokenWidth = c.maxWidth;
    tl.brokenMaxLines = props.maxLines;
    tl.brokenText = props.data;
    tl.lines = fonts.breakLines(*font, props.data, c.maxWidth);
    // maxLines 0 or below means no limit. Over the limit, the lines are cut to maxLines, and only
    // EllipsizedText rewrites the last one.
    if (props.maxLines > 0 && int(tl.lines.size()) > props.maxLines) {
      tl.lines.resize(size_t(props.maxLines));
      if (ellipsis) tl.lines.back() = ellipsized(fonts, *font, props.data, tl.lines, c.maxWidth);
    }
  }
  float w = 0;
  for (auto& l : tl.lines) w = std::max(w, l.width);
  // lineHeight per line: 3 lines of 20 give 60. Both sides round up to whole points before the
  // constraints apply.
  float h = tl.font->lineHeight * float(tl.lines.size());
  return c.constrain({std::ceil(w), std::ceil(h)});
}
}  // namespace

Size Text::performLayout(Element& self, const BoxConstraints& c) const { return layoutText(self, c, props, false); }

Size EllipsizedText::performLayout(Element& self, const BoxConstraints& c) const {
  return layoutText(self, c, props, true);
}

void Text::paint(PaintContext& ctx, Element& self, Offset origin) const {
  auto& tl = self.renderState<TextLayout>();
  if (!tl.font) return;
  float y = origin.y;
  for (auto& line : tl.lines) {
    float x = origin.x;
    // Each line is aligned within the element's width: a 60-wide line in a 100-wide text starts 20
    // in when centred and 40 in when right-aligned.
    if (props.textAlign == TextAlign::center) x += (self.size.width - line.width) / 2;
    if (props.textAlign == TextAlign::right) x += self.size.width - line.width;
    ctx.text({x, y}, line.text, *tl.font, tl.color);
    y += tl.font->lineHeight;
  }
}

// An Expanded holding nothing, which takes its flex share of free space.
ViewPtr spacer(int flex) { return make<Expanded>({empty(), flex}); }

namespace {
// Two passes: children without a flex factor are laid out with an unbounded main axis, then the
// free main-axis space is shared among flex children in proportion to their factors, each under
// tight main constraints.
Size layoutFlex(Element& self, const BoxConstraints& c, const FlexProps& p, bool vertical) {
  auto mainMax = vertical ? c.maxHeight : c.maxWidth;
  auto crossMax = vertical ? c.maxWidth : c.maxHeight;
  // Stretch applies only when the cross axis is bounded; otherwise children get a loose cross
  // range.
  bool stretch = p.crossAxisAlignment == CrossAxisAlignment::stretch && crossMax < kInfinity;
  auto childConstraints = [&](float mainMin, float mainMaxV) {
    float crossMin = stretch ? crossMax : 0;
    return vertical ? BoxConstraints{crossMin, crossMax, mainMin, mainMaxV}
                    : BoxConstraints{mainMin, mainMaxV, crossMin, crossMax};
  };
  auto mainOf = [&](Size s) { return vertical ? s.height : s.width; };
  auto crossOf = [&](Size s) { return vertical ? s.width : s.height; };

  float allocated = 0, crossSize = 0;
  int totalFlex = 0;
  for (auto& ch : self.children()) {
    if (int flex = ch->view().flexFactor()) {
      totalFlex += flex;
      continue;
    }
    Size s = ch->layout(childConstraints(0, kInfinity));
    allocated += mainOf(s);
    crossSize = std::max(crossSize, crossOf(s));
  }
  // With an unbounded main axis there is no free space, so flex children get tight main
  // constraints of 0.
  float free = mainMax < kInfinity ? std::max(0.f, mainMax - allocated) : 0;
  if (totalFlex > 0) {
    for (auto& ch : self.children()) {
      int flex = ch->view().flexFactor();
      if (!flex) continue;
      // 300 free with flexes 1 and 2 gives shares of 100 and 200.
      float share = free * float(flex) / float(totalFlex);
      Size s = ch->layout(childConstraints(share, share));
      allocated += mainOf(s);
      crossSize = std::max(crossSize, crossOf(s));
    }
  }
  // MainAxisSize::max takes all bounded space; otherwise the size is the sum of the children.
  float mainSize = (p.mainAxisSize == MainAxisSize::max && mainMax < kInfinity) ? mainMax : allocated;
  mainSize = vertical ? c.constrainHeight(mainSize) : c.constrainWidth(mainSize);
  if (stretch) crossSize = crossMax;
  crossSize = vertical ? c.constrainWidth(crossSize) : c.constrainHeight(crossSize);

  // What is left for alignment. An overflow clamps to 0, so the children then start at 0 and run
  // past the end.
  float remaining = std::max(0.f, mainSize - allocated);
  size_t n = self.children().size();
  float lead = 0, between = 0;
  switch (p.mainAxisAlignment) {
    case MainAxisAlignment::start:
      break;
    case MainAxisAlignment::end:
      lead = remaining;
      break;
    case MainAxisAlignment::center:
      lead = remaining / 2;
      break;
    case MainAxisAlignment::spaceBetween:
      // With one child, spaceBetween places it at the start.
      between = n > 1 ? remaining / float(n - 1) : 0;
      break;
    case MainAxisAlignment::spaceAround:
      // 3 children with 60 left give 20 between them and 10 before the first.
      between = n ? remaining / float(n) : 0;
      lead = between / 2;
      break;
    case MainAxisAlignment::spaceEvenly:
      // n + 1 gaps, counting both ends: 3 children with 80 left give 20 at each gap.
      between = remaining / float(n + 1);
      lead = between;
      break;
  }
  float pos = lead;
  for (auto& ch : self.children()) {
    float cross = 0;
    // The cross position comes from each child's own laid-out size; start and stretch leave it at
    // 0.
    float free2 = crossSize - crossOf(ch->size);
    if (p.crossAxisAlignment == CrossAxisAlignment::center) cross = free2 / 2;
    if (p.crossAxisAlignment == CrossAxisAlignment::end) cross = free2;
    ch->offset = vertical ? Offset{cross, pos} : Offset{pos, cross};
    pos += mainOf(ch->size) + between;
  }
  return vertical ? Size{crossSize, mainSize} : Size{mainSize, crossSize};
}
}  // namespace

Size Column::performLayout(Element& self, const BoxConstraints& c) const { return layoutFlex(self, c, props, true); }
Size Row::performLayout(Element& self, const BoxConstraints& c) const { return layoutFlex(self, c, props, false); }

Size Padding::performLayout(Element& self, const BoxConstraints& c) const {
  const auto& e = props.padding;
  Element* ch = onlyChild(self);
  // Without a child, the padding alone is the size.
  if (!ch) return c.constrain({e.horizontal(), e.vertical()});
  Size s = ch->layout(c.deflate(e));
  ch->offset = {e.left, e.top};
  return c.constrain({s.width + e.horizontal(), s.height + e.vertical()});
}

ViewPtr sizedBox(std::optional<float> width, std::optional<float> height, ViewPtr child) {
  return make<SizedBox>({width, height, std::move(child)});
}

Size SizedBox::performLayout(Element& self, const BoxConstraints& c) const {
  float w = props.width.value_or(0), h = props.height.value_or(0);
  // Only the given sides are made tight; a missing side keeps the parent's range and counts as 0
  // for an empty box.
  BoxConstraints inner = c.tighten(props.width ? &w : nullptr, props.height ? &h : nullptr);
  Element* ch = onlyChild(self);
  if (!ch) return inner.constrain({w, h});
  ch->offset = {};
  return inner.constrain(ch->layout(inner));
}

Size Container::performLayout(Element& self, const BoxConstraints& c) const {
  // Order: the margin comes off the parent's constraints, then the extra constraints apply, then
  // the fixed size, then the padding comes off; the child gets what is left.
  BoxConstraints outer = c.deflate(props.margin);
  if (props.constraints) outer = props.constraints->enforce(outer);
  float w = props.width.value_or(0), h = props.height.value_or(0);
  outer = outer.tighten(props.width ? &w : nullptr, props.height ? &h : nullptr);
  BoxConstraints inner = outer.deflate(props.padding);
  Element* ch = onlyChild(self);
  Size innerSize{};
  if (!ch) {
    // Without a child, the container fills bounded inner space and otherwise takes the minimum.
    innerSize = {inner.hasBoundedWidth() ? inner.maxWidth : inner.minWidth,
                 inner.hasBoundedHeight() ? inner.maxHeight : inner.minHeight};
  } else if (props.alignment) {
    // With an alignment, the child is laid out loosely and placed in an inner box that fills
    // bounded sides or takes the child's size.
    Size cs = ch->layout(inner.loosen());
    innerSize = inner.constrain(
        {inner.hasBoundedWidth() ? inner.maxWidth : cs.width, inner.hasBoundedHeight() ? inner.maxHeight : cs.height});
    ch->offset = Offset{props.margin.left + props.padding.left, props.margin.top + props.padding.top} +
                 props.alignment->place(innerSize, cs);
  } else {
    innerSize = ch->layout(inner);
    ch->offset = {props.margin.left + props.padding.left, props.margin.top + props.padding.top};
  }
  Size box =
      outer.constrain({innerSize.width + props.padding.horizontal(), innerSize.height + props.padding.vertical()});
  // The margin is added back outside the box, and the whole is held to the parent's constraints.
  return c.constrain({box.width + props.margin.horizontal(), box.height + props.margin.vertical()});
}

void Container::paint(PaintContext& ctx, Element& self, Offset origin) const {
  // Decoration and colour fill only the box inside the margin; the colour is painted over the
  // decoration.
  Rect r{origin.x + props.margin.left, origin.y + props.margin.top, self.size.width - props.margin.horizontal(),
         self.size.height - props.margin.vertical()};
  if (props.decoration) ctx.box(r, *props.decoration);
  if (props.color) ctx.fillRect(r, *props.color, {});
}

Size Align::performLayout(Element& self, const BoxConstraints& c) const {
  Element* ch = onlyChild(self);
  // Without a child, Align takes the biggest size when both sides are bounded, otherwise the
  // smallest.
  if (!ch) return c.biggest().width < kInfinity && c.biggest().height < kInfinity ? c.biggest() : c.smallest();
  Size cs = ch->layout(c.loosen());
  // A factor sizes Align as a multiple of the child: widthFactor 2 with a 50-wide child gives 100.
  // Without a factor it fills a bounded side or shrinks to the child.
  float w = props.widthFactor ? cs.width * *props.widthFactor : (c.hasBoundedWidth() ? c.maxWidth : cs.width);
  float h = props.heightFactor ? cs.height * *props.heightFactor : (c.hasBoundedHeight() ? c.maxHeight : cs.height);
  Size s = c.constrain({w, h});
  ch->offset = props.alignment.place(s, cs);
  return s;
}

Size Divider::performLayout(Element&, const BoxConstraints& c) const {
  // Full width when the width is bounded, and props.height tall.
  return c.constrain({c.hasBoundedWidth() ? c.maxWidth : 0, props.height});
}

void Divider::paint(PaintContext& ctx, Element& self, Offset origin) const {
  float t = props.thickness <= 0 ? 1 : props.thickness;
  // The line is centred in the divider's height and inset by indent on the left and endIndent on
  // the right; a thickness of zero or below draws 1.
  float y = origin.y + (self.size.height - t) / 2;
  ctx.fillRect({origin.x + props.indent, y, self.size.width - props.indent - props.endIndent, t},
               props.color.value_or(Colors::black12), {});
}

ViewPtr icon(IconData i, std::optional<Color> color, std::optional<float> size) { return make<Icon>({i, size, color}); }

namespace {
struct IconLayout : RenderState {
  Color color{};
};
}  // namespace

Size Icon::performLayout(Element& self, const BoxConstraints& c) const {
  auto* theme = self.dependOnInheritedViewOfExactType<IconTheme>();
  float s = props.size.value_or(theme ? theme->size : 24);
  // Size and colour fall back to the nearest IconTheme, then to 24 and black54; the colour is kept
  // for paint.
  self.renderState<IconLayout>().color = props.color.value_or(theme ? theme->color : Colors::black54);
  return c.constrain({s, s});
}

void Icon::paint(PaintContext& ctx, Element& self, Offset origin) const {
  paintIcon(ctx, props.icon, Rect::fromOffsetSize(origin, self.size), self.renderState<IconLayout>().color);
}

std::string Icon::describe(const Element&) const {
  static const char* names[] = {"menu",         "arrow_back",    "add",         "refresh",
                                "file_upload",  "file_copy",     "exit_to_app", "check",
                                "chevron_left", "chevron_right", "close"};
  return std::string("icon ") + names[int(props.icon)];
}

// Icons are drawn as strokes on a 24-unit grid, as the material glyphs are laid out.
void paintIcon(PaintContext& ctx, IconData icon, const Rect& r, Color color) {
  // u is one grid unit, and only the width sets it: a 48-wide rect gives u 2 and strokes 4 wide.
  float u = r.width / 24;
  auto P = [&](float x, float y) { return Offset{r.x + x * u, r.y + y * u}; };
  float w = 2 * u;
  switch (icon) {
    case IconData::menu:
      for (float y : {6.f, 12.f, 18.f}) ctx.drawLine(P(3, y), P(21, y), color, w);
      break;
    case IconData::arrowBack:
      ctx.drawLine(P(20, 12), P(5, 12), color, w);
      ctx.drawPolyline({P(11, 5), P(4, 12), P(11, 19)}, color, w);
      break;
    case IconData::add:
      ctx.drawLine(P(12, 5), P(12, 19), color, w);
      ctx.drawLine(P(5, 12), P(19, 12), color, w);
      break;
    case IconData::close:
      ctx.drawLine(P(6, 6), P(18, 18), color, w);
      ctx.drawLine(P(18, 6), P(6, 18), color, w);
      break;
    case IconData::refresh: {
      // A ring of radius 7 units from -0.25π to 1.6π, with a filled triangle for the arrow head.
      ctx.arc(P(12, 12), 7 * u, -0.25f * std::numbers::pi_v<float>, 1.6f * std::numbers::pi_v<float>, color, w);
      ctx.triangle(P(15.5f, 3.5f), P(21, 8.5f), P(14.5f, 10), color);
      break;
    }
    case IconData::fileUpload:
      ctx.drawLine(P(5, 19), P(19, 19), color, w);
      ctx.drawLine(P(12, 16), P(12, 5), color, w);
      ctx.drawPolyline({P(7, 10), P(12, 5), P(17, 10)}, color, w);
      break;
    case IconData::fileCopy:
      ctx.strokeRect({r.x + 8 * u, r.y + 6 * u, 12 * u, 15 * u}, color, w * 0.8f, BorderRadius::circular(u));
      ctx.drawPolyline({P(4, 17), P(4, 3), P(15, 3)}, color, w * 0.8f);
      break;
    case IconData::exitToApp:
      ctx.drawPolyline({P(13, 4), P(4, 4), P(4, 20), P(13, 20)}, color, w);
      ctx.drawLine(P(9, 12), P(21, 12), color, w);
      ctx.drawPolyline({P(17, 8), P(21, 12), P(17, 16)}, color, w);
      break;
    case IconData::check:
      ctx.drawPolyline({P(5, 12.5f), P(10, 17.5f), P(19, 7)}, color, w * 1.1f);
      break;
    case IconData::chevronLeft:
      ctx.drawPolyline({P(15, 6), P(9, 12), P(15, 18)}, color, w);
      break;
    case IconData::chevronRight:
      ctx.drawPolyline({P(9, 6), P(15, 12), P(9, 18)}, color, w);
      break;
  }
}

Size CircularProgressIndicator::performLayout(Element&, const BoxConstraints& c) const { return c.constrain({36, 36}); }

void CircularProgressIndicator::paint(PaintContext& ctx, Element& self, Offset origin) const {
  // The radius is inset by half the stroke, so the stroke stays inside the box.
  float r = std::min(self.size.width, self.size.height) / 2 - props.strokeWidth / 2;
  double t = ctx.time();
  // The start turns at 4 radians per second of paint time, wrapped to one turn, while the sweep
  // swings between 0.9 and 2.7 radians.
  float start = float(std::fmod(t * 4.0, 2 * std::numbers::pi));
  float sweep = float(1.2 + 0.9 * std::sin(t * 3.0)) + 0.6f;
  ctx.arc(origin + Offset{self.size.width / 2, self.size.height / 2}, r, start, start + sweep,
          props.color.value_or(Colors::blue), props.strokeWidth);
}

bool GestureDetector::pointerHandler(Element&, PointerHandler& h) const { return takeTap(h, props.onTap); }

Views ElevatedButton::childViews() const {
  // Without onPressed the button is disabled, and its text and icons take a fixed translucent
  // black.
  Color fg = props.onPressed ? props.style.foregroundColor.value_or(Colors::white) : Color(0x61000000);
  return {make<DefaultTextStyle>(
      {TextStyle{fg, 14, FontWeight::w500, {}}, make<IconTheme>({fg, 24, props.child ? props.child : empty()})})};
}

namespace {
struct ButtonLook : RenderState {
  Color background{};
};
}  // namespace

Size ElevatedButton::performLayout(Element& self, const BoxConstraints& c) const {
  const auto& st = props.style;
  // The style's minimums are clamped into the parent's range; the parent's maximums are kept.
  BoxConstraints bc{c.constrainWidth(st.minWidth), c.maxWidth, c.constrainHeight(st.minHeight), c.maxHeight};
  Element* ch = onlyChild(self);
  // The child gets the space inside the padding, loosened, and is centred in the button.
  Size cs = ch->layout(bc.deflate(st.padding).loosen());
  Size s = bc.constrain({cs.width + st.padding.horizontal(), cs.height + st.padding.vertical()});
  ch->offset = Alignment::center().place(s, cs);
  self.renderState<ButtonLook>().background =
      props.onPressed ? st.backgroundColor.value_or(Theme::of(self).primaryColor) : Color(0x1F000000);
  return s;
}

void ElevatedButton::paint(PaintContext& ctx, Element& self, Offset origin) const {
  BoxDecoration d{};
  d.color = self.renderState<ButtonLook>().background;
  d.borderRadius = BorderRadius::circular(props.style.radius);
  if (props.onPressed) d.boxShadow = elevationShadow(props.style.elevation);
  ctx.box(Rect::fromOffsetSize(origin, self.size), d);
}

bool ElevatedButton::pointerHandler(Element&, PointerHandler& h) const { return takeTap(h, props.onPressed); }

Views FloatingActionButton::childViews() const {
  return {make<IconTheme>({props.foregroundColor.value_or(Colors::white), 24, props.child ? props.child : empty()})};
}

Size FloatingActionButton::performLayout(Element& self, const BoxConstraints& c) const {
  // 56x56 when the constraints allow it; the child is centred within it.
  Size s = c.constrain({56, 56});
  Element* ch = onlyChild(self);
  Size cs = ch->layout(BoxConstraints::loose(s));
  ch->offset = Alignment::center().place(s, cs);
  // Without its own background, the accent colour of the theme is used.
  self.renderState<ButtonLook>().background = props.backgroundColor.value_or(Theme::of(self).accentColor);
  return s;
}

void FloatingActionButton::paint(PaintContext& ctx, Element& self, Offset origin) const {
  BoxDecoration d{};
  d.color = self.renderState<ButtonLook>().background;
  d.circle = true;
  d.boxShadow = elevationShadow(6);
  ctx.box(Rect::fromOffsetSize(origin, self.size), d);
}

bool FloatingActionButton::pointerHandler(Element&, PointerHandler& h) const { return takeTap(h, props.onPressed); }

namespace {
struct CheckLook : RenderState {
  Color active{};
};
}  // namespace

Size Checkbox::performLayout(Element& self, const BoxConstraints& c) const {
  self.renderState<CheckLook>().active = props.activeColor.value_or(Theme::of(self).accentColor);
  return c.constrain({40, 40});
}

void Checkbox::paint(PaintContext& ctx, Element& self, Offset origin) const {
  // An 18-point box centred in the 40x40 tap area.
  Rect box{origin.x + (self.size.width - 18) / 2, origin.y + (self.size.height - 18) / 2, 18, 18};
  if (props.value) {
    ctx.fillRect(box, self.renderState<CheckLook>().active, BorderRadius::circular(2));
    paintIcon(ctx, IconData::check, box, props.checkColor);
  } else {
    ctx.strokeRect(box.inflate(-1), Colors::black54, 2, BorderRadius::circular(2));
  }
}

bool Checkbox::pointerHandler(Element&, PointerHandler& h) const {
  // A box without a change handler still takes its taps, as a disabled box does.
  auto cb = props.onChanged;
  bool v = props.value;
  // The handler captures the value the box was built with, so a tap reports its negation.
  h.onTap = [cb, v](Offset) {
    if (cb) cb(!v);
  };
  return true;
}

Views ListTile::childViews() const {
  Views v{};
  auto iconTheme = [](ViewPtr child) { return make<IconTheme>({Colors::black54, 24, std::move(child)}); };
  v.push_back(props.leading ? iconTheme(props.leading) : empty());
  v.push_back(
      make<DefaultTextStyle>({TextStyle{Colors::black87, 16, std::nullopt, {}}, props.title ? props.title : empty()}));
  v.push_back(props.subtitle
                  ? make<DefaultTextStyle>({TextStyle{Colors::black54, 14, std::nullopt, {}}, props.subtitle})
                  : empty());
  v.push_back(props.trailing ? iconTheme(props.trailing) : empty());
  return v;
}

Size ListTile::performLayout(Element& self, const BoxConstraints& c) const {
  auto& kids = self.children();
  const auto& pad = props.contentPadding;
  // Without a bounded width, the tile is 300 wide.
  float width = c.hasBoundedWidth() ? c.maxWidth : 300;
  // Leading and trailing are laid out first, at most 56 high, so the text gets the width left
  // after them. A leading slot is at least 40 wide plus a 16 gap: a 24 icon takes 56.
  Size lead = kids[0]->layout(BoxConstraints{0, width, 0, 56});
  Size trail = kids[3]->layout(BoxConstraints{0, width, 0, 56});
  float leadW = props.leading ? std::max(40.f, lead.width) + 16 : 0;
  float trailW = props.trailing ? trail.width + 16 : 0;
  float textW = std::max(0.f, width - pad.horizontal() - leadW - trailW);
  Size title = kids[1]->layout(BoxConstraints{0, textW, 0, kInfinity});
  Size sub = kids[2]->layout(BoxConstraints{0, textW, 0, kInfinity});
  float textH = title.height + sub.height;
  // At least 56, or 72 with a subtitle, else the text plus 16: a 20 title and an 18 subtitle give
  // 72.
  float h = c.constrainHeight(std::max(props.subtitle ? 72.f : 56.f, textH + 16));
  kids[0]->offset = {pad.left, (h - lead.height) / 2};
  // The title and subtitle are centred together as one block.
  kids[1]->offset = {pad.left + leadW, (h - textH) / 2};
  kids[2]->offset = {pad.left + leadW, (h - textH) / 2 + title.height};
  kids[3]->offset = {width - pad.right - trail.width, (h - trail.height) / 2};
  return c.constrain({width, h});
}

bool ListTile::pointerHandler(Element&, PointerHandler& h) const { return takeTap(h, props.onTap); }

ViewPtr CheckboxListTile::build(BuildContext&) const {
  auto cb = props.onChanged;
  bool v = props.value;
  return make<ListTile>(
      {.title = props.title, .trailing = make<Checkbox>({v, cb, props.activeColor}), .onTap = [cb, v] {
         if (cb) cb(!v);
       }});
}

Size ScrollViewBase::performLayout(Element& self, const BoxConstraints& c) const {
  auto& st = self.renderState<ScrollState>();
  EdgeInsets pad = contentPadding();
  float width = c.hasBoundedWidth() ? c.maxWidth : 0;
  float y = pad.top;
  float innerW = std::max(0.f, width - pad.horizontal());
  for (auto& ch : self.children()) {
    Size s = ch->layout(
        // NOLINTNEXTLINE(bugprone-narrowing-conversions): clang-tidy 16 misreads float infinity as out of range
        BoxConstraints{c.hasBoundedWidth() ? innerW : 0, c.hasBoundedWidth() ? innerW : kInfinity, 0, kInfinity});
    if (!c.hasBoundedWidth()) width = std::max(width, s.width + pad.horizontal());
    ch->offset = {pad.left, y};
    y += s.height;
  }
  st.contentExtent = y + pad.bottom;
  // A bounded height is filled unless the view shrink-wraps, in which case the viewport is the
  // content height held to the constraints.
  float viewport = (shrinkWrap() || !c.hasBoundedHeight()) ? c.constrainHeight(st.contentExtent) : c.maxHeight;
  st.viewportExtent = viewport;
  // The kept offset is clamped again, as the content or the viewport may have shrunk, and the
  // children are then shifted up by it.
  st.offset = std::clamp(st.offset, 0.f, st.maxOffset());
  for (auto& ch : self.children()) ch->offset.y -= st.offset;
  return c.constrain({width, viewport});
}

float ScrollViewBase::scrollBy(Element& self, float dy) {
  auto& st = self.renderState<ScrollState>();
  float before = st.offset;
  // Offset 90 with a maximum of 100 and dy 30 becomes 100 and returns 10. Children shift by the
  // change straight away, so paint is right before the scheduled layout runs.
  st.offset = std::clamp(st.offset + dy, 0.f, st.maxOffset());
  float moved = st.offset - before;
  if (moved != 0) {
    for (auto& ch : self.children()) ch->offset.y -= moved;
    if (self.root()) self.root()->scheduleLayout();
  }
  return moved;
}

bool ScrollViewBase::pointerHandler(Element& self, PointerHandler& h) const {
  if (!scrollable()) return false;
  auto& st = self.renderState<ScrollState>();
  // No handler when the content fits in the viewport.
  if (st.maxOffset() <= 0) return false;
  // A weak reference, so the handlers do nothing once the element is gone.
  std::weak_ptr<Element> weak = self.weak_from_this();
  h.acceptsDrag = [weak](Offset, Offset d) {
    auto e = weak.lock();
    // Only drags that are mostly vertical, and only when the list can move that way: an upward
    // drag while below the maximum, a downward one while above 0.
    if (!e || std::abs(d.y) < std::abs(d.x)) return false;
    auto& s = e->renderState<ScrollState>();
    // At the top, a pull downwards belongs to what holds the list (a sheet closing).
    return d.y < 0 ? s.offset < s.maxOffset() : s.offset > 0;
  };
  h.onDragUpdate = [weak](Offset delta, Offset) {
    // A finger moving down lowers the offset, so the content follows the finger.
    if (auto e = weak.lock()) scrollBy(*e, -delta.y);
  };
  // Returns true only when the offset changed.
  h.onScroll = [weak](float dy) {
    auto e = weak.lock();
    return e && scrollBy(*e, dy) != 0;
  };
  return true;
}

}  // namespace engine::ui
