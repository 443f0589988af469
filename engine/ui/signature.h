#pragma once
#include <memory>
#include <vector>

#include "engine/runtime/future.h"
#include "engine/ui/basic_views.h"
#include "engine/ui/image.h"

namespace engine::ui {

// Paints under (or over) a view; repainted when shouldRepaint says so.
class CustomPainter {
 public:
  virtual ~CustomPainter() = default;
  virtual void paint(Canvas& canvas, Size size) const = 0;
  virtual bool shouldRepaint(const CustomPainter& oldPainter) const = 0;
};

// A pad the user signs on with a finger (or the mouse).
class Signature : public StatefulView {
 public:
  struct Props {
    Color color = Colors::black;
    float strokeWidth = 5;
    std::shared_ptr<const CustomPainter> backgroundPainter{};
    VoidCallback onSign{};  // every time the user draws
  };
  explicit Signature(Props p) : props(std::move(p)) {}
  Props props{};
  std::unique_ptr<State> createState() const override;
};

class SignatureState : public StateOf<Signature> {
 public:
  using Stroke = std::vector<Offset>;
  // The strokes as a picture of the pad's size (transparent where nothing is drawn).
  Future<std::shared_ptr<const DecodedImage>> getData() const;
  void clear();
  bool hasPoints() const { return !strokes_.empty(); }
  const std::vector<Stroke>& strokes() const { return strokes_; }

  // Input from the pad's box.
  void beginStroke(Offset p);
  void extendStroke(Offset p);

  ViewPtr build(BuildContext& context) override;

 private:
  std::vector<Stroke> strokes_{};
};

// Encodes an image as PNG with the picture encoder of the context's view tree.
Future<std::vector<uint8_t>> encodePng(BuildContext& context, const std::shared_ptr<const DecodedImage>& image);

}  // namespace engine::ui
