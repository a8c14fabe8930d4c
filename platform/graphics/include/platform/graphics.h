// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// 2-D drawing on Cairo, text laid out by Pango.
//
// User space is in points with the origin at the top left and y growing
// downwards; a context's backing scale maps points to pixels (2 on a
// double-resolution screen). Colours are device RGB components 0..1 with an
// alpha. Text uses one typeface loaded through a private fontconfig set-up
// (UseFonts): every family name asked for resolves to it, in its condensed
// width for narrow families (Trebuchet MS), so text lays out the same on
// every machine whatever fonts it has installed.
//
// Nothing here throws; a file that cannot be read gives a null picture, a
// failed write gives false.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vtplatform::graphics {

struct Point {
  double x = 0, y = 0;
};
struct Size {
  double width = 0, height = 0;
};
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
};
struct Color {
  double r = 0, g = 0, b = 0, a = 1;
};

// Where a bitmap's colours are defined. Surfaces are sRGB; sRGB and device
// RGB data are drawn as they are. A profile colour space keeps its ICC bytes
// as the bitmap's tag; no colour conversion is made.
class ColorSpace {
 public:
  enum class Kind { SRGB, DeviceRGB, Profile };
  static std::shared_ptr<ColorSpace const> SRGB();
  static std::shared_ptr<ColorSpace const> DeviceRGB();
  // Null unless the bytes hold an ICC profile header (size field equal to
  // the length, "acsp" at offset 36) of an RGB data colour space.
  static std::shared_ptr<ColorSpace const> FromICC(void const* bytes, std::size_t length);

  Kind kind() const { return _kind; }
  std::vector<std::uint8_t> const& icc() const { return _icc; }

  ColorSpace(Kind kind, std::vector<std::uint8_t> icc) : _kind(kind), _icc(std::move(icc)) {}

 private:
  Kind _kind;
  std::vector<std::uint8_t> _icc;
};

// A picture in 32-bit premultiplied ARGB pixels.
class Image {
 public:
  ~Image();
  Image(Image const&) = delete;
  Image& operator=(Image const&) = delete;

  static std::shared_ptr<Image> FromPngFile(std::filesystem::path const& path);
  static std::shared_ptr<Image> FromPngData(std::uint8_t const* data, std::size_t size);
  // Packed 8-bit RGB, `rowBytes` per row (at least width × 3); null for an
  // empty size or missing data.
  static std::shared_ptr<Image> FromRGB(std::uint8_t const* rgb, int width, int height, int rowBytes,
                                        std::shared_ptr<ColorSpace const> space);

  int width() const;
  int height() const;
  // 0xAARRGGBB, not premultiplied; 0 outside the picture.
  std::uint32_t pixel(int x, int y) const;
  std::shared_ptr<ColorSpace const> const& colorSpace() const { return _space; }
  void setColorSpace(std::shared_ptr<ColorSpace const> space) { _space = std::move(space); }
  bool writePng(std::filesystem::path const& path) const;
  // The picture as a PNG file's bytes; empty when it cannot be encoded.
  std::string pngData() const;

  cairo_surface_t* surface() const { return _surface; }
  explicit Image(cairo_surface_t* adopted, std::shared_ptr<ColorSpace const> space = nullptr);

 private:
  cairo_surface_t* _surface;
  std::shared_ptr<ColorSpace const> _space;
};

enum class TextAlign { Left, Center, Right };

struct TextStyle {
  std::string family;  // resolved to the one typeface; kept for the record
  double points = 12;
  bool bold = false;
  TextAlign align = TextAlign::Left;
  bool wrap = false;  // word wrapping; otherwise one line, clipped
};

// Loads the private font set-up once per process; false when the typeface
// file is missing (text then measures and draws nothing).
bool UseFonts();
// A typeface file the set-up loads.
std::filesystem::path FontFile(bool bold, bool condensed = false);

// The size of a text in points. Without a width: the whole text on its
// lines (newlines break). With a wrapping width: the width as given, the
// height of the wrapped text.
Size MeasureText(std::string_view utf8, TextStyle const& style, std::optional<double> wrapWidth = std::nullopt);

class Context;

// Anything that can paint itself into a context of its own size.
class Drawable {
 public:
  virtual ~Drawable() = default;
  virtual Size drawableSize() const = 0;  // points
  virtual double drawableScale() const = 0;
  virtual void render(Context& context) const = 0;
};

// A drawing context over a Cairo surface. State changes (clip, transform,
// dash, anti-aliasing, shadow, interpolation) last until the matching
// restore().
class Context {
 public:
  // Draws into `cr`, which the caller keeps.
  explicit Context(cairo_t* cr);
  ~Context();
  Context(Context const&) = delete;
  Context& operator=(Context const&) = delete;

  cairo_t* cairo() const { return _cr; }
  double backingScale() const;

  void save();
  void restore();
  void clip(Rect const& rect);
  std::optional<Rect> clipBounds() const;
  void translate(double dx, double dy);
  void scale(double sx, double sy);
  void setDash(std::vector<double> const& lengths, double phase);
  void setAntialias(bool on);
  bool antialias() const;
  void setInterpolation(bool on);
  void setLineWidth(double width);
  // Offset in points (y down), blur radius in points; alpha from the colour.
  void setShadow(double dx, double dy, double blur, Color color);
  void clearShadow();

  // The current path.
  void beginPath();
  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point c1, Point c2, Point end);
  // A circular arc of `radius` tangent to the lines (current point → p1)
  // and (p1 → p2), preceded by a line from the current point to the arc's
  // start; a straight line to p1 when the three points are collinear.
  void arcTangent(Point p1, Point p2, double radius);
  void addRect(Rect const& rect);
  void addRoundedRect(Rect const& rect, double rx, double ry);
  void addEllipse(Rect const& rect);
  void addPolyline(std::vector<Point> const& points, bool close);
  void closePath();
  std::optional<Point> currentPoint() const;

  void stroke(Color color);
  void fill(Color color);
  // Fills the current path with a linear gradient from `from` to `to`;
  // stops are (location 0..1, colour) in increasing order.
  void fillGradient(std::vector<std::pair<double, Color>> const& stops, Point from, Point to);

  void drawText(std::string_view utf8, TextStyle const& style, Rect const& rect, Color color);
  // The picture scaled into `dest`.
  void drawImage(Image const& image, Rect const& dest);

 private:
  // Paints with the shadow, if any, first; `reach` bounds what the drawing
  // can cover (user space), the current path's extents when not given.
  void _paintWithShadow(std::function<void(cairo_t*)> const& draw, std::optional<Rect> reach = std::nullopt);
  struct Shadow {
    double dx, dy, blur;
    Color color;
  };
  cairo_t* _cr;
  std::vector<std::optional<Shadow>> _shadowStack;
  std::vector<bool> _interpolationStack;
  std::optional<Shadow> _shadow;
  bool _interpolate = true;
};

// The context that drawing code called now paints into: set by a view's
// draw handler and by whoever makes a memory surface current; null outside.
Context* CurrentContext();
void SetCurrentContext(Context* context);
// Makes a context current for its lifetime, then restores the former one.
class CurrentContextScope {
 public:
  explicit CurrentContextScope(Context* context) : _former(CurrentContext()) { SetCurrentContext(context); }
  ~CurrentContextScope() { SetCurrentContext(_former); }
  CurrentContextScope(CurrentContextScope const&) = delete;
  CurrentContextScope& operator=(CurrentContextScope const&) = delete;

 private:
  Context* _former;
};

// An off-screen bitmap of width × height points at a backing scale; it
// starts black (opaque) or, with alpha, transparent.
class Surface {
 public:
  Surface(double width, double height, double scale = 1.0, bool alpha = false,
          std::shared_ptr<ColorSpace const> space = ColorSpace::SRGB());
  ~Surface();
  Surface(Surface const&) = delete;
  Surface& operator=(Surface const&) = delete;

  bool valid() const { return _surface != nullptr; }
  Context& context() { return *_context; }
  int pixelWidth() const;
  int pixelHeight() const;
  double scale() const { return _scale; }
  std::shared_ptr<ColorSpace const> const& colorSpace() const { return _space; }
  // A copy of the pixels as they are now.
  std::shared_ptr<Image> image() const;

 private:
  cairo_surface_t* _surface = nullptr;
  cairo_t* _cr = nullptr;
  std::unique_ptr<Context> _context;
  double _scale;
  std::shared_ptr<ColorSpace const> _space;
};

// The drawable painted at its own scale, as a picture.
std::shared_ptr<Image> Snapshot(Drawable const& drawable);
// The same, written as a PNG file.
bool SnapshotPng(Drawable const& drawable, std::filesystem::path const& path);

}  // namespace vtplatform::graphics
