/*
 * Plain value types for layout and painting: points, sizes, rectangles, insets, box constraints,
 * alignment, packed colours and corner radii. Layout passes BoxConstraints down and gets a Size
 * back. The parent then places the child with an Offset, often from Alignment::place, and painting
 * joins offset and size into a Rect. None of the types holds shared state; each operation returns
 * a new value and leaves its operands unchanged.
 */
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace engine::ui {

// Marks an unbounded maximum in BoxConstraints; hasBoundedWidth and hasBoundedHeight test against
// it.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Offset {
  float x = 0, y = 0;
  Offset operator+(Offset o) const { return {x + o.x, y + o.y}; }
  Offset operator-(Offset o) const { return {x - o.x, y - o.y}; }
  Offset operator*(float s) const { return {x * s, y * s}; }
  bool operator==(const Offset&) const = default;
  // Length of the offset taken as a vector from the origin, e.g. {3, 4} gives 5.
  float distance() const { return std::sqrt(x * x + y * y); }
};

struct Size {
  float width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  static Rect fromOffsetSize(Offset o, Size s) { return {o.x, o.y, s.width, s.height}; }
  float left() const { return x; }
  float top() const { return y; }
  float right() const { return x + width; }
  float bottom() const { return y + height; }
  Offset topLeft() const { return {x, y}; }
  Offset center() const { return {x + width / 2, y + height / 2}; }
  // Half-open: the left and top edges are inside, the right and bottom are not. A point on the
  // edge shared by two touching rects therefore lands in exactly one of them, and a rect of zero
  // width or height contains nothing.
  bool contains(Offset p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  // Strict comparisons, so rects that only touch along an edge do not overlap, and an empty rect
  // overlaps nothing.
  bool overlaps(const Rect& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
  // Grows every side by d, e.g. {10, 10, 20, 20}.inflate(5) is {5, 5, 30, 30}; a negative d
  // shrinks it.
  Rect inflate(float d) const { return {x - d, y - d, width + 2 * d, height + 2 * d}; }
  Rect shift(Offset o) const { return {x + o.x, y + o.y, width, height}; }
  Rect intersect(const Rect& o) const {
    float l = std::max(x, o.x), t = std::max(y, o.y), r = std::min(right(), o.right()),
          b = std::min(bottom(), o.bottom());
    // Width and height are floored at zero, so disjoint rects give an empty rect instead of a
    // negative size, e.g. {0, 0, 10, 10} with {20, 0, 5, 5} gives {20, 0, 0, 5}.
    return {l, t, std::max(0.f, r - l), std::max(0.f, b - t)};
  }
  bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
  float left = 0, top = 0, right = 0, bottom = 0;
  static EdgeInsets all(float v) { return {v, v, v, v}; }
  static EdgeInsets symmetric(float horizontal, float vertical) { return {horizontal, vertical, horizontal, vertical}; }
  static EdgeInsets only(float left, float top, float right, float bottom) { return {left, top, right, bottom}; }
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
  bool operator==(const EdgeInsets&) const = default;
};

struct BoxConstraints {
  // The defaults are fully loose: zero up to kInfinity on both axes.
  float minWidth = 0, maxWidth = kInfinity, minHeight = 0, maxHeight = kInfinity;

  static BoxConstraints tight(Size s) { return {s.width, s.width, s.height, s.height}; }
  static BoxConstraints loose(Size s) { return {0, s.width, 0, s.height}; }
  BoxConstraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
  bool hasBoundedWidth() const { return maxWidth < kInfinity; }
  bool hasBoundedHeight() const { return maxHeight < kInfinity; }
  // The upper bound is raised to minWidth when it is below it, which keeps std::clamp's low <=
  // high precondition. The minimum then wins, e.g. min 50 and max 30 return 50 for any w.
  float constrainWidth(float w) const { return std::clamp(w, minWidth, std::max(minWidth, maxWidth)); }
  float constrainHeight(float h) const { return std::clamp(h, minHeight, std::max(minHeight, maxHeight)); }
  Size constrain(Size s) const { return {constrainWidth(s.width), constrainHeight(s.height)}; }
  // On an unbounded axis this gives kInfinity, so callers that use it as a real size need bounded
  // constraints.
  Size biggest() const { return {constrainWidth(kInfinity), constrainHeight(kInfinity)}; }
  Size smallest() const { return {minWidth, minHeight}; }
  // Subtracts the insets from both bounds, floors the minimums at zero and keeps each max at or
  // above its min. For example, width 100..200 and height 0..inf deflated by symmetric(40, 24) (80
  // across, 48 down) give width 20..120 and height 0..inf.
  BoxConstraints deflate(const EdgeInsets& e) const {
    float h = e.horizontal(), v = e.vertical();
    float minW = std::max(0.f, minWidth - h), minH = std::max(0.f, minHeight - v);
    return {minW, std::max(minW, maxWidth - h), minH, std::max(minH, maxHeight - v)};
  }
  // These constraints narrowed to also satisfy `other`.
  BoxConstraints enforce(const BoxConstraints& o) const {
    // Each bound is clamped into o's range, e.g. width 0..500 against o's 100..300 gives 100..300.
    // If this range lies wholly outside o's, both ends collapse onto o's nearer edge. std::clamp
    // needs o's min not above its max.
    return {std::clamp(minWidth, o.minWidth, o.maxWidth), std::clamp(maxWidth, o.minWidth, o.maxWidth),
            std::clamp(minHeight, o.minHeight, o.maxHeight), std::clamp(maxHeight, o.minHeight, o.maxHeight)};
  }
  // A null pointer leaves that axis alone; otherwise the axis is fixed at the value brought within
  // the current bounds, e.g. width 400 under a max of 300 gives min = max = 300.
  BoxConstraints tighten(float* width, float* height) const {
    BoxConstraints c = *this;
    if (width) c.minWidth = c.maxWidth = constrainWidth(*width);
    if (height) c.minHeight = c.maxHeight = constrainHeight(*height);
    return c;
  }
};

// -1..1 on each axis, as a fraction of the free space.
struct Alignment {
  // -1 is the start of the axis, 0 the middle and 1 the end.
  float x = 0, y = 0;
  static constexpr Alignment topLeft() { return {-1, -1}; }
  static constexpr Alignment topCenter() { return {0, -1}; }
  static constexpr Alignment topRight() { return {1, -1}; }
  static constexpr Alignment centerLeft() { return {-1, 0}; }
  static constexpr Alignment center() { return {0, 0}; }
  static constexpr Alignment centerRight() { return {1, 0}; }
  static constexpr Alignment bottomLeft() { return {-1, 1}; }
  static constexpr Alignment bottomCenter() { return {0, 1}; }
  static constexpr Alignment bottomRight() { return {1, 1}; }
  // The free space on each axis is scaled by (a + 1) / 2. For example, outer width 100, inner 40
  // and x = 0 give 30, while x = 1 gives 60. An inner size larger than the outer one gives a
  // negative offset.
  Offset place(Size outer, Size inner) const {
    return {(outer.width - inner.width) * (x + 1) / 2, (outer.height - inner.height) * (y + 1) / 2};
  }
  bool operator==(const Alignment&) const = default;
};

// 0xAARRGGBB, as the app's colour texts are written.
struct Color {
  // The default value equals Colors::black.
  uint32_t value = 0xFF000000;
  constexpr Color() = default;
  constexpr Color(uint32_t argb) : value(argb) {}
  constexpr uint8_t alpha() const { return value >> 24; }
  constexpr uint8_t red() const { return (value >> 16) & 0xFF; }
  constexpr uint8_t green() const { return (value >> 8) & 0xFF; }
  constexpr uint8_t blue() const { return value & 0xFF; }
  // Keeps the low 24 colour bits and replaces only the top (alpha) byte.
  constexpr Color withAlpha(uint8_t a) const { return Color((value & 0x00FFFFFF) | (uint32_t(a) << 24)); }
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative here, and std::lround is not constexpr
  constexpr Color withOpacity(float o) const { return withAlpha(uint8_t(std::clamp(o, 0.f, 1.f) * 255 + 0.5f)); }
  bool operator==(const Color&) const = default;
};

namespace Colors {
constexpr Color transparent{0x00000000};
constexpr Color black{0xFF000000};
constexpr Color black54{0x8A000000};
constexpr Color black87{0xDD000000};
constexpr Color black12{0x1F000000};
constexpr Color white{0xFFFFFFFF};
constexpr Color white70{0xB3FFFFFF};
constexpr Color grey{0xFF9E9E9E};
constexpr Color greyLight{0xFFE0E0E0};
constexpr Color red{0xFFF44336};
constexpr Color blue{0xFF2196F3};
constexpr Color errorRed{0xFFD32F2F};
}  // namespace Colors

struct BorderRadius {
  float topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
  static BorderRadius circular(float r) { return {r, r, r, r}; }
  static BorderRadius onlyTop(float r) { return {r, r, 0, 0}; }
  // Exact comparison: any nonzero corner, even a tiny one, makes the radius non-zero.
  bool isZero() const { return topLeft == 0 && topRight == 0 && bottomRight == 0 && bottomLeft == 0; }
  bool operator==(const BorderRadius&) const = default;
};

}  // namespace engine::ui
