// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/graphics.h"

#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <glib-object.h>
#include <pango/pangofc-fontmap.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fonts_internal.h"

namespace vtplatform::graphics {

namespace {

// Draws paths, text and pictures with cairo and pango and hands the result back as images. A
// Surface owns the pixels and a Context on them; the Context's stroke, fill, text and image calls
// go through _paintWithShadow, which runs the same drawing a second time into a mask when a shadow
// is set. Snapshot ties these together: surface, save, render, restore, copy. Cairo failures come
// back as null, empty or false results, not as exceptions. Near the end, a static object pins the
// drawing libraries in memory when the module loads.
std::uint32_t readBE32(std::uint8_t const* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Copies the pixels into a new image surface that the caller owns, or returns null if cairo cannot
// create it. The source's device scale is not carried over, so one unit of the copy is one pixel;
// drawImage relies on that when it scales.
cairo_surface_t* copySurface(cairo_surface_t* source) {
  cairo_surface_flush(source);
  const cairo_format_t format = cairo_image_surface_get_format(source);
  const int w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
  cairo_surface_t* copy = cairo_image_surface_create(format, w, h);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  const int from = cairo_image_surface_get_stride(source), to = cairo_image_surface_get_stride(copy);
  unsigned char const* src = cairo_image_surface_get_data(source);
  unsigned char* dst = cairo_image_surface_get_data(copy);
  for (int y = 0; y < h; ++y) std::memcpy(dst + y * to, src + y * from, static_cast<size_t>(std::min(from, to)));
  cairo_surface_mark_dirty(copy);
  return copy;
}

// Read position over a caller's buffer, which is not copied and must outlive the decoding; `at`
// never exceeds `size`.
struct PngReader {
  std::uint8_t const* data;
  std::size_t size, at;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  // Compares with what is left instead of adding length to the position, so no sum can wrap. A
  // truncated stream ends here as a read error, which adoptIfGood turns into null.
  if (r->size - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// Takes ownership of the surface in either case. Cairo reports a failed load through an error
// surface, not a null pointer, so the status decides. A good surface is tagged sRGB; a profile
// inside the PNG is not read.
std::shared_ptr<Image> adoptIfGood(cairo_surface_t* surface) {
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return std::make_shared<Image>(surface, ColorSpace::SRGB());
}

// Three box passes over rows and columns approximate a Gaussian blur. The
// column passes keep running sums per column, so both run along rows.
void blurAlpha(unsigned char* data, int width, int height, int stride, int radius) {
  if (radius <= 0 || width <= 0 || height <= 0) return;
  const int window = 2 * radius + 1;
  std::vector<unsigned char> line(static_cast<size_t>(width));
  std::vector<unsigned char> plane(static_cast<size_t>(width) * static_cast<size_t>(height));
  std::vector<int> sums(static_cast<size_t>(width));
  auto row = [&](std::vector<unsigned char>& p, int y) { return p.data() + static_cast<ptrdiff_t>(y) * width; };
  for (int n = 0; n < 3; ++n) {
    for (int y = 0; y < height; ++y) {
      unsigned char* r = data + y * stride;
      // The row is overwritten from left to right while the sum still has to subtract original
      // values behind the current pixel, hence the copy.
      std::copy(r, r + width, line.begin());
      int sum = 0;
      // The window centred on x = 0 starts with pixels 0 to radius. Pixels beyond the edge count
      // as zero while the divisor stays the full window, so values fade towards the borders.
      for (int k = 0; k <= radius && k < width; ++k) sum += line[static_cast<size_t>(k)];
      for (int x = 0; x < width; ++x) {
        r[x] = static_cast<unsigned char>(sum / window);
        // Slides the window by one pixel. With radius 1, a row 0 0 90 0 0 becomes 0 30 30 30 0 in
        // one pass; three passes spread a pixel by up to 3 × radius.
        const int out = x - radius, in = x + radius + 1;
        if (out >= 0) sum -= line[static_cast<size_t>(out)];
        if (in < width) sum += line[static_cast<size_t>(in)];
      }
    }
    for (int y = 0; y < height; ++y) std::copy(data + y * stride, data + y * stride + width, row(plane, y));
    std::fill(sums.begin(), sums.end(), 0);
    for (int k = 0; k <= radius && k < height; ++k) {
      unsigned char const* r = row(plane, k);
      for (int x = 0; x < width; ++x) sums[static_cast<size_t>(x)] += r[x];
    }
    for (int y = 0; y < height; ++y) {
      unsigned char* out = data + y * stride;
      for (int x = 0; x < width; ++x) out[x] = static_cast<unsigned char>(sums[static_cast<size_t>(x)] / window);
      const int leaving = y - radius, entering = y + radius + 1;
      if (leaving >= 0) {
        unsigned char const* r = row(plane, leaving);
        for (int x = 0; x < width; ++x) sums[static_cast<size_t>(x)] -= r[x];
      }
      if (entering < height) {
        unsigned char const* r = row(plane, entering);
        for (int x = 0; x < width; ++x) sums[static_cast<size_t>(x)] += r[x];
      }
    }
  }
}

}  // namespace

// ---- colour spaces ----

std::shared_ptr<ColorSpace const> ColorSpace::SRGB() {
  static const auto s = std::make_shared<ColorSpace const>(Kind::SRGB, std::vector<std::uint8_t>{});
  return s;
}

std::shared_ptr<ColorSpace const> ColorSpace::DeviceRGB() {
  static const auto s = std::make_shared<ColorSpace const>(Kind::DeviceRGB, std::vector<std::uint8_t>{});
  return s;
}

std::shared_ptr<ColorSpace const> ColorSpace::FromICC(void const* bytes, std::size_t length) {
  if (!bytes || length < 128) return nullptr;
  auto const* p = static_cast<std::uint8_t const*>(bytes);
  // The big-endian size field must equal the given length exactly: 0 0 0 132 passes only with
  // length 132. The signature and an RGB data space are required too, so a CMYK profile gives
  // null.
  if (readBE32(p) != length || std::memcmp(p + 36, "acsp", 4) != 0 || std::memcmp(p + 16, "RGB ", 4) != 0)
    return nullptr;
  return std::make_shared<ColorSpace const>(Kind::Profile, std::vector<std::uint8_t>(p, p + length));
}

// ---- pictures ----

Image::Image(cairo_surface_t* adopted, std::shared_ptr<ColorSpace const> space)
    : _surface(adopted), _space(space ? std::move(space) : ColorSpace::SRGB()) {}

Image::~Image() { cairo_surface_destroy(_surface); }

std::shared_ptr<Image> Image::FromPngFile(std::filesystem::path const& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  return adoptIfGood(cairo_image_surface_create_from_png(path.c_str()));
}

std::shared_ptr<Image> Image::FromPngData(std::uint8_t const* data, std::size_t size) {
  if (!data || size == 0) return nullptr;
  PngReader reader{data, size, 0};
  return adoptIfGood(cairo_image_surface_create_from_png_stream(readPng, &reader));
}

std::shared_ptr<Image> Image::FromRGB(std::uint8_t const* rgb, int width, int height, int rowBytes,
                                      std::shared_ptr<ColorSpace const> space) {
  // Rows may be padded but not short: width 3 needs at least 9 bytes a row, so 12 is accepted and
  // 8 is not.
  if (!rgb || width <= 0 || height <= 0 || rowBytes < width * 3) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) {
    std::uint8_t const* in = rgb + static_cast<std::ptrdiff_t>(y) * rowBytes;
    auto* out = reinterpret_cast<std::uint32_t*>(dst + y * stride);
    // An RGB24 pixel is one native-endian 32-bit word with red in bits 16 to 23, so shifting is
    // right on either byte order. Bytes 40, 50, 60 become 0xFF28323C.
    for (int x = 0; x < width; ++x)
      out[x] = 0xFF000000u | (std::uint32_t(in[3 * x]) << 16) | (std::uint32_t(in[3 * x + 1]) << 8) | in[3 * x + 2];
  }
  cairo_surface_mark_dirty(s);
  return std::make_shared<Image>(s, space ? std::move(space) : ColorSpace::SRGB());
}

int Image::width() const { return cairo_image_surface_get_width(_surface); }
int Image::height() const { return cairo_image_surface_get_height(_surface); }

std::uint32_t Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  cairo_surface_flush(_surface);
  const std::uint32_t v = reinterpret_cast<std::uint32_t const*>(cairo_image_surface_get_data(_surface) +
                                                                 y * cairo_image_surface_get_stride(_surface))[x];
  const cairo_format_t format = cairo_image_surface_get_format(_surface);
  if (format == CAIRO_FORMAT_RGB24) return v | 0xFF000000u;
  if (format != CAIRO_FORMAT_ARGB32) return 0;
  const std::uint32_t a = v >> 24;
  if (a == 0) return 0;
  // ARGB32 stores colour multiplied by alpha; this divides it out, rounding to nearest. With a =
  // 128, c = 64 gives (64 × 255 + 64) / 128 = 128. The cap keeps a result above 255 from spilling
  // into the next channel.
  auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (un((v >> 16) & 0xFF) << 16) | (un((v >> 8) & 0xFF) << 8) | un(v & 0xFF);
}

bool Image::writePng(std::filesystem::path const& path) const {
  return cairo_surface_write_to_png(_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::string Image::pngData() const {
  std::string bytes;
  const auto append = [](void* out, unsigned char const* data, unsigned int length) {
    // Cairo calls this from C code, which an exception must not pass through, so a failed
    // allocation is returned as a status.
    try {
      static_cast<std::string*>(out)->append(reinterpret_cast<char const*>(data), length);
      return CAIRO_STATUS_SUCCESS;
    } catch (...) {
      return CAIRO_STATUS_NO_MEMORY;
    }
  };
  if (cairo_surface_write_to_png_stream(_surface, append, &bytes) != CAIRO_STATUS_SUCCESS) return {};
  return bytes;
}

// ---- text ----

Size MeasureText(std::string_view utf8, TextStyle const& style, std::optional<double> wrapWidth) {
  PangoLayout* layout = NewLayout(utf8, style, nullptr);
  if (!layout) return {};
  if (wrapWidth) {
    // Pango counts in units of 1/1024: 120 becomes 122880. Clamping at 0 keeps a negative width
    // from reaching pango, where -1 means no wrapping.
    pango_layout_set_width(layout, static_cast<int>(std::max(0.0, *wrapWidth) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  }
  PangoRectangle logical{};
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  const double h = double(logical.height) / PANGO_SCALE;
  // Wrapped text reports the width it was given, whatever its longest line; only the height comes
  // from the layout.
  if (wrapWidth) return {*wrapWidth, h};
  return {double(logical.width) / PANGO_SCALE, h};
}

// ---- context ----

Context::Context(cairo_t* cr) : _cr(cairo_reference(cr)) {}
Context::~Context() { cairo_destroy(_cr); }

double Context::backingScale() const {
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(_cr), &sx, &sy);
  return sx;
}

// Shadow and interpolation are not part of cairo's own state, so they are stacked beside it. Both
// stacks grow and shrink together, which lets restore test just one.
void Context::save() {
  cairo_save(_cr);
  _shadowStack.push_back(_shadow);
  _interpolationStack.push_back(_interpolate);
}

void Context::restore() {
  if (_shadowStack.empty()) return;  // unbalanced: nothing to restore
  cairo_restore(_cr);
  _shadow = _shadowStack.back();
  _shadowStack.pop_back();
  _interpolate = _interpolationStack.back();
  _interpolationStack.pop_back();
}

// Intersects with the clip in force, so the visible area can only shrink until restore. It also
// discards the path being built. A negative size counts as 0 and leaves nothing visible.
void Context::clip(Rect const& r) {
  cairo_new_path(_cr);
  cairo_rectangle(_cr, r.x, r.y, std::max(0.0, r.width), std::max(0.0, r.height));
  cairo_clip(_cr);
}

std::optional<Rect> Context::clipBounds() const {
  double x1, y1, x2, y2;
  cairo_clip_extents(_cr, &x1, &y1, &x2, &y2);
  if (x2 <= x1 || y2 <= y1) return std::nullopt;
  return Rect{x1, y1, x2 - x1, y2 - y1};
}

void Context::translate(double dx, double dy) { cairo_translate(_cr, dx, dy); }
void Context::scale(double sx, double sy) { cairo_scale(_cr, sx, sy); }

void Context::setDash(std::vector<double> const& lengths, double phase) {
  cairo_set_dash(_cr, lengths.empty() ? nullptr : lengths.data(), static_cast<int>(lengths.size()), phase);
}

void Context::setAntialias(bool on) { cairo_set_antialias(_cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE); }
bool Context::antialias() const { return cairo_get_antialias(_cr) != CAIRO_ANTIALIAS_NONE; }
void Context::setInterpolation(bool on) { _interpolate = on; }
void Context::setLineWidth(double width) { cairo_set_line_width(_cr, width); }

// Stays in force for later painting calls until cleared, replaced or restored. A negative blur
// becomes 0, a hard-edged shadow.
void Context::setShadow(double dx, double dy, double blur, Color color) {
  _shadow = Shadow{dx, dy, std::max(0.0, blur), color};
}
void Context::clearShadow() { _shadow.reset(); }

void Context::beginPath() { cairo_new_path(_cr); }
void Context::moveTo(Point p) { cairo_move_to(_cr, p.x, p.y); }
void Context::lineTo(Point p) {
  if (cairo_has_current_point(_cr))
    cairo_line_to(_cr, p.x, p.y);
  else
    cairo_move_to(_cr, p.x, p.y);
}
void Context::curveTo(Point c1, Point c2, Point e) {
  if (!cairo_has_current_point(_cr)) cairo_move_to(_cr, c1.x, c1.y);
  cairo_curve_to(_cr, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
}

// Rounds the corner at p1 between the leg back to the current point and the leg on to p2. The path
// ends where the arc touches the second leg, not at p2.
void Context::arcTangent(Point p1, Point p2, double radius) {
  if (!cairo_has_current_point(_cr)) {
    cairo_move_to(_cr, p1.x, p1.y);
    return;
  }
  double x0, y0;
  cairo_get_current_point(_cr, &x0, &y0);
  double ax = x0 - p1.x, ay = y0 - p1.y, bx = p2.x - p1.x, by = p2.y - p1.y;
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  const double cross = ax * by - ay * bx;
  // No arc fits when the radius or a leg is zero or the legs are collinear, so a straight line to
  // p1 is added. The cross product is compared relative to the leg lengths, which keeps the test
  // independent of the drawing's size.
  if (radius <= 0 || la == 0 || lb == 0 || std::fabs(cross) < 1e-9 * la * lb) {
    cairo_line_to(_cr, p1.x, p1.y);
    return;
  }
  ax /= la, ay /= la, bx /= lb, by /= lb;
  const double angle = std::acos(std::clamp(ax * bx + ay * by, -1.0, 1.0));  // between the two legs
  // Distance from the corner to each touching point. Legs from (0, 0) to (10, 0) and (0, 10) with
  // radius 4 meet at 90°, so d = 4 / tan 45° = 4, touching at (4, 0) and (0, 4). The centre is
  // then 4 / sin 45° ≈ 5.66 along the bisector, at (4, 4).
  const double d = radius / std::tan(angle / 2);
  const Point t1{p1.x + ax * d, p1.y + ay * d}, t2{p1.x + bx * d, p1.y + by * d};
  double mx = ax + bx, my = ay + by;
  const double lm = std::hypot(mx, my);
  mx /= lm, my /= lm;
  const double toCentre = radius / std::sin(angle / 2);
  const Point c{p1.x + mx * toCentre, p1.y + my * toCentre};
  const double a1 = std::atan2(t1.y - c.y, t1.x - c.x), a2 = std::atan2(t2.y - c.y, t2.x - c.x);
  cairo_line_to(_cr, t1.x, t1.y);
  // Travelling in along -a and out along b: a clockwise turn on screen
  // (y down) is an increasing angle.
  if (-(ax * by - ay * bx) > 0)
    cairo_arc(_cr, c.x, c.y, radius, a1, a2);
  else
    cairo_arc_negative(_cr, c.x, c.y, radius, a1, a2);
}

void Context::addRect(Rect const& r) { cairo_rectangle(_cr, r.x, r.y, r.width, r.height); }

void Context::addRoundedRect(Rect const& r, double rx, double ry) {
  // Radii are limited to half the sides, so neighbouring corners meet at most. A zero radius in
  // either direction falls back to a plain rectangle, as the scale in `corner` must not be 0.
  rx = std::clamp(rx, 0.0, r.width / 2);
  ry = std::clamp(ry, 0.0, r.height / 2);
  if (rx <= 0 || ry <= 0) {
    addRect(r);
    return;
  }
  cairo_new_sub_path(_cr);
  // A quarter of the unit circle under a stretched matrix. Path points are fixed when added, so
  // restoring the matrix keeps the corner's shape and leaves the pen of a later stroke
  // undistorted.
  auto corner = [&](double cx, double cy, double from) {
    cairo_save(_cr);
    cairo_translate(_cr, cx, cy);
    cairo_scale(_cr, rx, ry);
    cairo_arc(_cr, 0, 0, 1, from, from + M_PI / 2);
    cairo_restore(_cr);
  };
  corner(r.right() - rx, r.y + ry, -M_PI / 2);
  corner(r.right() - rx, r.bottom() - ry, 0);
  corner(r.x + rx, r.bottom() - ry, M_PI / 2);
  corner(r.x + rx, r.y + ry, M_PI);
  cairo_close_path(_cr);
}

void Context::addEllipse(Rect const& r) {
  // An empty box adds nothing; scaling by 0 would put the cairo context into an error state.
  if (r.width <= 0 || r.height <= 0) return;
  cairo_new_sub_path(_cr);
  cairo_save(_cr);
  cairo_translate(_cr, r.x + r.width / 2, r.y + r.height / 2);
  cairo_scale(_cr, r.width / 2, r.height / 2);
  cairo_arc(_cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(_cr);
  cairo_close_path(_cr);
}

void Context::addPolyline(std::vector<Point> const& points, bool close) {
  if (points.empty()) return;
  cairo_move_to(_cr, points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(_cr, points[i].x, points[i].y);
  if (close) cairo_close_path(_cr);
}

void Context::closePath() { cairo_close_path(_cr); }

std::optional<Point> Context::currentPoint() const {
  if (!cairo_has_current_point(_cr)) return std::nullopt;
  Point p;
  cairo_get_current_point(_cr, &p.x, &p.y);
  return p;
}

// Paints the shadow, then the shape over it. `draw` may run twice on different contexts, so it
// must be repeatable and use the context it is handed. `reach` bounds drawings that are not on the
// current path, such as text and images; without it the path's stroke extents are used.
void Context::_paintWithShadow(std::function<void(cairo_t*)> const& draw, std::optional<Rect> reach) {
  if (!_shadow || (_shadow->color.a <= 0)) {
    draw(_cr);
    return;
  }
  const Shadow sh = *_shadow;
  const double scale = backingScale();
  // The area the shadow can come from: the drawing's extents within the
  // clip, in device pixels.
  double x1, y1, x2, y2;
  cairo_clip_extents(_cr, &x1, &y1, &x2, &y2);
  double e1, f1, e2, f2;
  if (reach) {
    e1 = reach->x, f1 = reach->y, e2 = reach->right(), f2 = reach->bottom();
  } else {
    cairo_stroke_extents(_cr, &e1, &f1, &e2, &f2);
  }
  // Parts outside the clip may still cast their shadow into it.
  const double mx = std::fabs(sh.dx) + 2 * sh.blur, my = std::fabs(sh.dy) + 2 * sh.blur;
  // Only what can show goes into the mask: the clip, widened by the offset and twice the blur,
  // then cut down to the drawing's extents. With dx 30 and blur 4 the clip grows by 38 on the left
  // and right.
  x1 = std::max(x1 - mx, e1), y1 = std::max(y1 - my, f1), x2 = std::min(x2 + mx, e2), y2 = std::min(y2 + my, f2);
  if (x2 <= x1 || y2 <= y1) {
    draw(_cr);
    return;
  }
  double dx[4] = {x1, x2, x1, x2}, dy[4] = {y1, y1, y2, y2};
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(_cr, &dx[i], &dy[i]);
    minX = std::min(minX, dx[i]), maxX = std::max(maxX, dx[i]);
    minY = std::min(minY, dy[i]), maxY = std::max(maxY, dy[i]);
  }
  // Room for the blur to run out: at scale 1, blur 4 leaves 10 pixels, while three passes of
  // radius 2 reach 6.
  const double spread = sh.blur * scale * 2 + 2;
  const int ix = static_cast<int>(std::floor(minX - spread)), iy = static_cast<int>(std::floor(minY - spread));
  const int iw = static_cast<int>(std::ceil(maxX + spread)) - ix, ih = static_cast<int>(std::ceil(maxY + spread)) - iy;
  // The product is taken in double because it could overflow an int. Above 64 million pixels the
  // shape is painted without its shadow, which bounds the memory for the mask.
  if (iw <= 0 || ih <= 0 || double(iw) * ih > 64e6) {
    draw(_cr);
    return;
  }
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, iw, ih);
  cairo_t* m = cairo_create(mask);
  cairo_matrix_t matrix;
  cairo_get_matrix(_cr, &matrix);
  // The target's transform, shifted so that what it maps to (ix, iy) falls on the mask's first
  // pixel.
  matrix.x0 -= ix;
  matrix.y0 -= iy;
  cairo_set_matrix(m, &matrix);
  cairo_surface_set_device_scale(mask, 1, 1);
  // A new cairo context starts with default pen settings, which would give a stroke's shadow the
  // wrong width and no dashes. The clip is left out on purpose: hidden parts may still cast a
  // shadow.
  cairo_set_line_width(m, cairo_get_line_width(_cr));
  cairo_set_antialias(m, cairo_get_antialias(_cr));
  const int dashes = cairo_get_dash_count(_cr);
  if (dashes > 0) {
    std::vector<double> d(static_cast<size_t>(dashes));
    double phase = 0;
    cairo_get_dash(_cr, d.data(), &phase);
    cairo_set_dash(m, d.data(), dashes, phase);
  }
  // The path is copied in user coordinates, so it lands in the right place only because the matrix
  // of m is already set.
  cairo_path_t* path = cairo_copy_path(_cr);
  cairo_append_path(m, path);
  cairo_path_destroy(path);
  // An A8 surface keeps alpha alone: the colour drawn here is lost but its opacity stays, so a
  // half-transparent shape casts a half-strength shadow.
  draw(m);
  cairo_destroy(m);
  cairo_surface_flush(mask);
  blurAlpha(cairo_image_surface_get_data(mask), iw, ih, cairo_image_surface_get_stride(mask),
            static_cast<int>(std::lround(sh.blur * scale / 2)));
  cairo_surface_mark_dirty(mask);
  cairo_save(_cr);
  cairo_identity_matrix(_cr);
  cairo_set_source_rgba(_cr, sh.color.r, sh.color.g, sh.color.b, sh.color.a);
  // Copied and put back under the same identity matrix, so the path keeps its position for the
  // final draw.
  cairo_path_t* keep = cairo_copy_path(_cr);
  cairo_new_path(_cr);
  cairo_mask_surface(_cr, mask, ix + sh.dx * scale, iy + sh.dy * scale);
  cairo_append_path(_cr, keep);
  cairo_path_destroy(keep);
  cairo_restore(_cr);
  cairo_surface_destroy(mask);
  draw(_cr);
}

void Context::stroke(Color c) {
  _paintWithShadow([c](cairo_t* cr) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_stroke(cr);
  });
}

void Context::fill(Color c) {
  _paintWithShadow([c](cairo_t* cr) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_fill(cr);
  });
}

void Context::fillGradient(std::vector<std::pair<double, Color>> const& stops, Point from, Point to) {
  _paintWithShadow([&](cairo_t* cr) {
    cairo_pattern_t* p = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    for (auto const& [at, c] : stops) cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, c.a);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  });
}

void Context::drawText(std::string_view utf8, TextStyle const& style, Rect const& rect, Color color) {
  if (utf8.empty() || rect.width <= 0 || rect.height <= 0) return;
  // A leftover path would join the clip rectangle below and let text show outside its box.
  cairo_new_path(_cr);
  _paintWithShadow([&](cairo_t* cr) {
    // Built on each run, since the layout is made for one context: mask and target each get their
    // own.
    PangoLayout* layout = NewLayout(utf8, style, cr);
    if (!layout) return;
    double x = rect.x;
    if (style.wrap) {
      pango_layout_set_width(layout, static_cast<int>(rect.width * PANGO_SCALE));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
      // A positive height limits the lines that are kept; with ellipsizing on, the last one that
      // fits ends in dots.
      pango_layout_set_height(layout, static_cast<int>(rect.height * PANGO_SCALE));
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      pango_layout_set_alignment(layout, style.align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                         : style.align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                           : PANGO_ALIGN_LEFT);
    }
    // One line is clipped at the sides only: its descenders and underscores
    // may reach below a box as high as the line's whole pixels.
    double top = rect.y, bottom = rect.bottom();
    if (!style.wrap) {
      PangoRectangle ink{}, logical{};
      pango_layout_get_extents(layout, &ink, &logical);
      const double w = double(logical.width) / PANGO_SCALE;
      if (w > rect.width) {
        // Too long for the box: it ends in an ellipsis, not in a cut letter.
        pango_layout_set_width(layout, static_cast<int>(rect.width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        // The shortened line fills the box from rect.x, so centring or right alignment no longer
        // applies.
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        pango_layout_get_extents(layout, &ink, nullptr);
      } else {
        if (style.align == TextAlign::Center) x = rect.x + (rect.width - w) / 2;
        if (style.align == TextAlign::Right) x = rect.right() - w;
      }
      // Ink extents count from the layout's origin, drawn at rect.y. For a box from 0 to 15 with
      // ink down to 17.3, bottom becomes 17.3 and the clip ends at 18.
      top = std::min(top, rect.y + double(ink.y) / PANGO_SCALE);
      bottom = std::max(bottom, rect.y + double(ink.y + ink.height) / PANGO_SCALE);
    }
    cairo_save(cr);
    cairo_rectangle(cr, rect.x, std::floor(top), rect.width, std::ceil(bottom) - std::floor(top));
    cairo_clip(cr);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_move_to(cr, x, rect.y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    cairo_new_path(cr);
    g_object_unref(layout);
  }, rect);
}

void Context::drawImage(Image const& image, Rect const& dest) {
  if (dest.width <= 0 || dest.height <= 0 || image.width() <= 0 || image.height() <= 0) return;
  cairo_new_path(_cr);
  const bool smooth = _interpolate;
  _paintWithShadow([&](cairo_t* cr) {
    cairo_save(cr);
    cairo_translate(cr, dest.x, dest.y);
    // From here one unit is one image pixel: 20 pixels in a box 10 wide give a factor of 0.5.
    cairo_scale(cr, dest.width / image.width(), dest.height / image.height());
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // Border pixels repeat beyond the edge, so smoothing does not blend the rim with transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, image.width(), image.height());
    cairo_fill(cr);
    cairo_restore(cr);
  }, dest);
}

// ---- the current context ----

namespace {
// One pointer per thread, not owned: whoever sets it must reset it before that Context is
// destroyed.
thread_local Context* g_current = nullptr;
}

Context* CurrentContext() { return g_current; }
void SetCurrentContext(Context* context) { g_current = context; }

// ---- memory surfaces ----

Surface::Surface(double width, double height, double scale, bool alpha, std::shared_ptr<ColorSpace const> space)
    : _scale(scale > 0 ? scale : 1.0), _space(space ? std::move(space) : ColorSpace::SRGB()) {
  // Rounded up so that a partly covered pixel still exists: 10.2 units at scale 2 need 21 pixels.
  const int w = static_cast<int>(std::ceil(std::max(0.0, width) * _scale));
  const int h = static_cast<int>(std::ceil(std::max(0.0, height) * _scale));
  // An empty size is no error: no cairo surface is made, the pixel sizes read 0 and image() gives
  // null.
  if (w <= 0 || h <= 0) return;
  _surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(_surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(_surface);
    _surface = nullptr;
    return;
  }
  cairo_surface_set_device_scale(_surface, _scale, _scale);
  _cr = cairo_create(_surface);
  cairo_set_line_width(_cr, 1.0);  // strokes are one unit wide until set otherwise
  _context = std::make_unique<Context>(_cr);
}

// The Context drops its reference first, then the remaining ones go in reverse order of creation.
// Both pointers are null for an empty surface.
Surface::~Surface() {
  _context.reset();
  if (_cr) cairo_destroy(_cr);
  if (_surface) cairo_surface_destroy(_surface);
}

int Surface::pixelWidth() const { return _surface ? cairo_image_surface_get_width(_surface) : 0; }
int Surface::pixelHeight() const { return _surface ? cairo_image_surface_get_height(_surface) : 0; }

std::shared_ptr<Image> Surface::image() const {
  if (!_surface) return nullptr;
  cairo_surface_t* copy = copySurface(_surface);
  if (!copy) return nullptr;
  return std::make_shared<Image>(copy, _space);
}

// Renders into a temporary surface at the drawable's own scale, so a 10 × 10 drawable at scale 2
// gives 20 × 20 pixels. The image is a copy and outlives the surface.
std::shared_ptr<Image> Snapshot(Drawable const& drawable) {
  const Size size = drawable.drawableSize();
  Surface surface(size.width, size.height, drawable.drawableScale());
  if (!surface.valid()) return nullptr;
  surface.context().save();
  drawable.render(surface.context());
  surface.context().restore();
  return surface.image();
}

bool SnapshotPng(Drawable const& drawable, std::filesystem::path const& path) {
  auto image = Snapshot(drawable);
  return image && image->writePng(path);
}

}  // namespace vtplatform::graphics

// The drawing libraries stay loaded for the rest of the process once a
// module that links this layer is loaded. A plug-in is unloaded by its host
// whenever the host likes, but the type system and the caches these
// libraries set up when they load (glib, fontconfig, cairo) cannot be torn
// down: unmapping them would leave the process with registrations into
// freed code and their one-time allocations unreachable. Pinning the
// libraries (their dependencies stay with them) keeps both sound.

namespace vtplatform::graphics {
namespace {

// Looks up the file that holds the symbol and reopens it by name. RTLD_NOLOAD keeps this from
// loading anything new; if either step fails, the library is simply not pinned.
void pin(void const* symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || !info.dli_fname) return;
  // Raises the library to never-unloaded; the extra reference is kept.
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

struct Resident {
  Resident() {
    pin(reinterpret_cast<void const*>(&cairo_create));
    pin(reinterpret_cast<void const*>(&pango_cairo_create_layout));
    pin(reinterpret_cast<void const*>(&pango_fc_font_map_config_changed));
    pin(reinterpret_cast<void const*>(&FcInit));
    pin(reinterpret_cast<void const*>(&g_object_unref));
  }
};
// Constructing this object during static initialisation does the pinning, so no caller has to ask
// for it.
const Resident kResident;

}  // namespace

}  // namespace vtplatform::graphics
