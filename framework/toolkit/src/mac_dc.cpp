// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/mac_dc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "foundation/resource.h"
#include "platform/appkit.h"
#include "platform/utf8.h"
#include "toolkit/control.h"

// Draws shapes, pictures and text for the toolkit's controls on a graphics context, with
// coordinates that count downwards. BeginDraw picks up the current context and EndDraw lets go of
// it; in between, the drawing methods use m_context and do nothing when it is null. Drawing can be
// sent to an off-screen surface with BeginMemoryContext and copied back, scaled, with
// EndMemoryContext. Text can also be measured without any context.
VT_NAMESPACE_BEGIN

namespace gfx = vtplatform::graphics;

// An off-screen surface at scale 1, so one unit is one pixel whatever the screen.
struct CDMemoryContext {
  gfx::Surface surface;
  CDMemoryContext(int w, int h, std::shared_ptr<gfx::ColorSpace const> space)
      : surface(w, h, 1.0, false, std::move(space)) {}
};

namespace {

#if defined(VT_INSTALLER_BUILD)
constexpr char kFamily[] = "LucidaGrande";
constexpr float kLargeSize = 16;
#else
constexpr char kFamily[] = "TrebuchetMS";
constexpr float kLargeSize = 13;
#endif

// Scales as if from 16 bits: a channel of 255 becomes 65280 / 65535, about 0.996, a little short
// of full.
gfx::Color toColor(CDColor c, double alpha = 1.0) {
  return {c.Red() * 256 / 65535.0f, c.Green() * 256 / 65535.0f, c.Blue() * 256 / 65535.0f, alpha};
}

gfx::Rect toRect(CDRect const& r) { return {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)}; }
gfx::Rect toRect(CDRectF const& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// UTF-32 text as UTF-8; none for a code point outside Unicode.
std::optional<std::string> toUtf8(const wchar_t* text) {
  // Null text gives no result, while an empty string gives an empty one.
  if (!text) return std::nullopt;
  std::string out;
  for (const wchar_t* p = text; *p; ++p) {
    const auto cp = static_cast<std::uint32_t>(*p);
    // Surrogate values are refused too. One bad character drops the whole text, which is then
    // neither drawn nor given a size. A negative wchar_t turns into a huge number in the cast and
    // fails the same test.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    vtplatform::unicode::AppendUtf8(out, cp);
  }
  return out;
}

// A radius of -1 asks for fully rounded ends. The exact comparison works because whole numbers
// such as -1 convert to float without loss.
float halfHeightRadius(float radius, float height) { return radius == -1.0f ? height / 2 : radius; }

// Path of the rounded-corner styles 1..6 (the caller has checked the style).
void cornerPath(gfx::Context& c, float x1, float y1, float x2, float y2, int R, CDRoundedStyle style) {
  // Styles 1 to 4 round the top-left, top-right, bottom-left and bottom-right corner, 5 both left
  // corners and 6 both right ones. Each path starts on an edge next to a rounded corner and ends
  // at a corner, and closePath adds the missing side. For style 1 with the corner at 0, 0 and r 5,
  // it starts at 5, 0 and curves round to 0, 5.
  const double r = R;
  c.beginPath();
  switch (style) {
    case 1:
      c.moveTo({x1 + r, y1});
      c.arcTangent({x1, y1}, {x1, y2}, r);
      c.lineTo({x1, y2});
      c.lineTo({x2, y2});
      c.lineTo({x2, y1});
      break;
    case 2:
      c.moveTo({x2, y1 + r});
      c.arcTangent({x2, y1}, {x1, y1}, r);
      c.lineTo({x1, y1});
      c.lineTo({x1, y2});
      c.lineTo({x2, y2});
      break;
    case 3:
      c.moveTo({x1, y1 + r});
      c.arcTangent({x1, y2}, {x2, y2}, r);
      c.lineTo({x2, y2});
      c.lineTo({x2, y1});
      c.lineTo({x1, y1});
      break;
    case 4:  // the bottom-left corner is drawn square
      c.moveTo({x2 - r, y2});
      c.arcTangent({x2, y2}, {x2, y1}, r);
      c.lineTo({x2, y1});
      c.lineTo({x1, y1});
      c.lineTo({x1, y2});
      break;
    case 5:
      c.moveTo({x1 + r, y1});
      c.arcTangent({x1, y1}, {x1, y2}, r);
      c.arcTangent({x1, y2}, {x2, y2}, r);
      c.lineTo({x2, y2});
      c.lineTo({x2, y1});
      break;
    case 6:
      c.moveTo({x2 - r, y2});
      c.arcTangent({x2, y2}, {x2, y1}, r);
      c.arcTangent({x2, y1}, {x1, y1}, r);
      c.lineTo({x1, y1});
      c.lineTo({x1, y2});
      break;
  }
  c.closePath();
}

// A handle along a slope: along the segment's direction, its larger
// component 2 units.
gfx::Point handle(double dx, double dy) {
  // A vertical segment is handled apart, as the slope would divide by zero. For dx 3, dy 4 the
  // slope is 1.33 and the handle is 1.5, 2. The x part is never negative, so this suits points
  // that run from left to right.
  if (dx == 0) return {0, dy == 0 ? 0.0 : (dy > 0 ? 2.0 : -2.0)};
  const double s = dy / dx;
  if (std::fabs(s) <= 1) return {2, 2 * s};
  return {2 / std::fabs(s), s > 0 ? 2.0 : -2.0};
}

}  // namespace

// Font numbers not listed get the plain 12 point face. The last flag marks the small fonts, whose
// text shadow is set closer.
CDFontSpec GetFontSpec(CDFont font) {
  switch (font) {
    case 3: return {kFamily, 12, true, false};
    case 4: return {kFamily, kLargeSize, false, false};
    case 5: return {kFamily, 12, false, false};
    case 6: return {kFamily, kLargeSize, true, false};
    case 7:
    case 8: return {kFamily, 11, false, true};
    case 9: return {kFamily, 11, true, true};
    default: return {kFamily, 12, false, false};
  }
}

std::shared_ptr<gfx::Image> GetBundleImage(const char* name) {
  if (!name || !*name) return nullptr;
#if defined(VT_INSTALLER_BUILD)
  // A name starting with a slash is taken as a full path and not looked up in the bundle.
  if (name[0] == '/') return gfx::Image::FromPngFile(name);
#endif
  const std::string folder = util::resource::GetBundleResPath();
  if (folder.empty()) return nullptr;
  return gfx::Image::FromPngFile(std::filesystem::path(folder) / name);
}

MacControlDC::MacControlDC(CGenericControl* control) : ControlDraw(control) {}
// If the object goes away between BeginMemoryContext and EndMemoryContext, the context that was
// current before is put back, so later drawing does not land on the memory surface.
MacControlDC::~MacControlDC() {
  if (m_currentBeforeMemory || m_savedContext) gfx::SetCurrentContext(m_currentBeforeMemory);
}

// Takes 16-bit channels and keeps the high byte of each, red lowest: 0x1234, 0x5678, 0x9ABC gives
// 0x9A5612.
CDColor MacControlDC::GetRGBColor(int r, int g, int b) {
#if defined(VT_INSTALLER_BUILD)
  // Without the clamp a red of 70000 would shift to 273 and spill into the green byte.
  r = std::clamp(r, 0, 65535);
  g = std::clamp(g, 0, 65535);
  b = std::clamp(b, 0, 65535);
  return CDColor(static_cast<uint32_t>((r >> 8) | (g & 0xFF00) | ((b << 8) & 0xFF0000)));
#else
  return CDColor(static_cast<uint32_t>(r >> 8) | static_cast<uint32_t>(g & 0xFF00) |
                 (static_cast<uint32_t>(b & 0xFF00) << 8));
#endif
}

// Calls may nest. Only the outermost one fetches the context, while each one saves its state. The
// depth also counts when there is no context, so that EndDraw calls still pair up.
void MacControlDC::BeginDraw() {
  if (m_drawDepth == 0) m_context = gfx::CurrentContext();
  if (m_context) m_context->save();
  ++m_drawDepth;
}

// A call without a matching BeginDraw is ignored. The context is borrowed, so the pointer is
// dropped once the outermost call ends.
void MacControlDC::EndDraw() {
  if (m_drawDepth <= 0) return;
  --m_drawDepth;
  if (m_context) {
    m_context->setAntialias(true);
    m_context->restore();
  }
  if (m_drawDepth == 0) m_context = nullptr;
}

// The rectangle is remembered even when there is no context to clip. The clip itself lasts until
// the matching EndDraw restores the state.
void MacControlDC::SetClipRect(CDRect* rect) {
  if (!rect) return;
  m_clipRect = *rect;
  if (m_context) m_context->clip(toRect(*rect));
}

void MacControlDC::SetOffset(CDPoint* point) {
  if (point && m_context) m_context->translate(point->x, point->y);
}

void MacControlDC::DrawLine(CDPoint* from, CDPoint* to, CDColor color) {
  if (!m_context || !from || !to) return;
  m_context->setAntialias(false);
  m_context->beginPath();
  // Every y moved down by one; the one-unit line is centred on the pixels
  // below and to the right of its points, so it covers the row of y.
  const double x1 = from->x + 0.5, y1 = from->y + 1.0 - 0.5, x2 = to->x + 0.5, y2 = to->y + 1.0 - 0.5;
  m_context->moveTo({x1, y1});
  m_context->lineTo({x2, y2});
  m_context->lineTo({x1, y1});
  m_context->stroke(toColor(color));
  m_context->beginPath();
}

// Uses the points as they are, without the half-unit shift of DrawLine, so a level line on a whole
// y lies across two pixel rows.
void MacControlDC::DrawLineSmooth(CDPoint* from, CDPoint* to, CDColor color) {
  if (!m_context || !from || !to) return;
  m_context->beginPath();
  m_context->moveTo({double(from->x), double(from->y)});
  m_context->lineTo({double(to->x), double(to->y)});
  m_context->stroke(toColor(color));
}

void MacControlDC::DrawRect(CDRect* rect, CDColor color) {
  if (!m_context || !rect) return;
  m_context->setAntialias(false);
  m_context->beginPath();
  // The one-unit line runs just inside the rect's edges.
  gfx::Rect r = toRect(*rect);
  // For a rect from 0 to 10 the path runs from 0.5 to 9.5, and the one-unit line then covers
  // exactly the outermost pixels.
  m_context->addRect({r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1});
  m_context->stroke(toColor(color));
}

// A radius of -1 survives the conversion to float and still means half the height.
void MacControlDC::DrawRoundRect(CDRect* rect, CDColor color, int radius) {
  if (!rect) return;
  CDRectF f(*rect);
  DrawRoundRect(&f, color, static_cast<float>(radius));
}

void MacControlDC::DrawRoundRect(CDRectF* rect, CDColor color, float radius) {
  if (!m_context || !rect) return;
  m_context->setAntialias(true);
  // Taken from the full height, before the box is inset, then cut to a whole number: a height of
  // 21 gives 10.5 and a radius of 10.
  radius = halfHeightRadius(radius, rect->bottom - rect->top);
  const double r = std::trunc(radius);
  gfx::Rect box = toRect(*rect);
  box = {box.x + 0.5, box.y + 0.5, box.width - 1, box.height - 1};
  m_context->beginPath();
  m_context->addRoundedRect(box, r, r);
  m_context->stroke(toColor(color));
}

void MacControlDC::DrawRoundedCornerRect(CDRect* rect, CDColor color, int radius, CDRoundedStyle style) {
  if (!rect) return;
  CDRectF f(*rect);
  DrawRoundedCornerRect(&f, color, static_cast<float>(radius), style);
}

// Styles 0 and 7 both round all four corners; anything outside 0 to 7 draws nothing. The half-unit
// inset keeps the line within the rect.
void MacControlDC::DrawRoundedCornerRect(CDRectF* rect, CDColor color, float radius, CDRoundedStyle style) {
  if (!m_context || !rect) return;
  if (style == 0 || style == 7) {
    DrawRoundRect(rect, color, radius);
    return;
  }
  if (style < 0 || style > 7) return;
  m_context->setAntialias(true);
  radius = halfHeightRadius(radius, rect->bottom - rect->top);
  cornerPath(*m_context, rect->left + 0.5f, rect->top + 0.5f, rect->right - 0.5f, rect->bottom - 0.5f,
             static_cast<int>(radius), style);
  m_context->stroke(toColor(color));
}

// The colour passed in is ignored. White dashes over a solid black outline stay visible on light
// and dark backgrounds alike.
void MacControlDC::DrawSelectRect(CDRect* rect, CDColor) {
  if (!m_context || !rect) return;
  DrawRect(rect, 0x000000);
  m_context->setDash({3, 4}, 0);
  DrawRect(rect, 0xFFFFFF);
}

void MacControlDC::DrawDashRect(CDRect* rect, CDColor color) { DrawSelectRect(rect, color); }

void MacControlDC::FillRect(CDRect* rect, CDColor color) { FillRect(rect, color, 255); }

// Alpha runs from 0, invisible, to 255, solid; 128 gives about half.
void MacControlDC::FillRect(CDRect* rect, CDColor color, int alpha) {
  if (!m_context || !rect) return;
  m_context->setAntialias(false);
  m_context->beginPath();
  m_context->addRect(toRect(*rect));
  m_context->fill(toColor(color, alpha / 255.0));
}

void MacControlDC::FillRoundRect(CDRect* rect, CDColor color, int radius, bool) {
  if (!rect) return;
  CDRectF f(*rect);
  FillRoundRect(&f, color, static_cast<float>(radius), false);
}

void MacControlDC::FillRoundRect(CDRectF* rect, CDColor color, float radius, bool) {
  if (!m_context || !rect) return;
  m_context->setAntialias(true);
  const double r = std::trunc(halfHeightRadius(radius, rect->bottom - rect->top));
  m_context->beginPath();
  m_context->addRoundedRect(toRect(*rect), r, r);
  m_context->fill(toColor(color));
}

void MacControlDC::FillRoundedCornerRect(CDRect* rect, CDColor color, CDRoundedStyle style, int radius, bool) {
  if (!rect) return;
  CDRectF f(*rect);
  FillRoundedCornerRect(&f, color, style, static_cast<float>(radius), false);
}

// Takes the same styles as DrawRoundedCornerRect but fills up to the rect's edges, since there is
// no line width to make room for.
void MacControlDC::FillRoundedCornerRect(CDRectF* rect, CDColor color, CDRoundedStyle style, float radius, bool) {
  if (!m_context || !rect) return;
  if (style == 0 || style == 7) {
    FillRoundRect(rect, color, radius, false);
    return;
  }
  if (style < 0 || style > 7) return;
  m_context->setAntialias(true);
  radius = halfHeightRadius(radius, rect->bottom - rect->top);
  cornerPath(*m_context, rect->left, rect->top, rect->right, rect->bottom, static_cast<int>(radius), style);
  m_context->fill(toColor(color));
}

void MacControlDC::DrawEllipse(CDRect* rect, CDColor color) {
  if (!m_context || !rect) return;
  m_context->setAntialias(true);
  const gfx::Rect r = toRect(*rect);
  m_context->beginPath();
  // Inset by one unit so the line stays inside: a rect from 0 to 20 puts the curve at 1 to 19 and
  // its line at 0.5 to 19.5.
  m_context->addEllipse({r.x + 1, r.y + 1, r.width - 2, r.height - 2});
  m_context->stroke(toColor(color));
}

void MacControlDC::FillEllipse(CDRect* rect, CDColor color, bool, bool) {
  if (!m_context || !rect) return;
  m_context->setAntialias(true);
  const gfx::Rect r = toRect(*rect);
  m_context->beginPath();
  // The same inset as in DrawEllipse, so fill and outline of one rect line up.
  m_context->addEllipse({r.x + 1, r.y + 1, r.width - 2, r.height - 2});
  m_context->fill(toColor(color));
}

// Converts a 10 by 10 size to backing pixels; more than 10 means several pixels per unit. A
// control without a handle counts as ordinary.
bool MacControlDC::IsHIDPI() {
  CGenericControl* control = GetControl();
  if (!control || !control->GetControlHandle()) return false;
  return control->GetControlHandle()->convertSizeToBacking({10, 10}).width > 10;
}

// Centres the picture in the rect at its own size, and scales it when that would leave less than
// the margin. An id that maps to 0 draws nothing.
void MacControlDC::DrawImage(CDRect* rect, int imageId, int margin) {
  if (!m_context || !rect) return;
  const int id = GetThemeImageResourceID(imageId);
  if (id == 0) return;
  std::shared_ptr<gfx::Image> image;
#if defined(VT_INSTALLER_BUILD)
  const bool doubled = IsHIDPI();
#else
  const bool doubled = vtplatform::appkit::Application::shared().mainScreen().backingScale > 1.0 && IsHIDPI();
#endif
  // The double-size picture is optional: when it cannot be loaded, the ordinary one is tried next.
  if (doubled) image = GetBundleImage(fmt::format("image{}x2.png", id).c_str());
  if (!image) image = GetBundleImage(fmt::format("image{}.png", id).c_str());
  // A theme without its own picture shows the one asked for.
  if (!image && id != imageId) image = GetBundleImage(fmt::format("image{}.png", imageId).c_str());
  if (!image) return;
  const int w = image->width(), h = image->height();
  const int rw = rect->right - rect->left, rh = rect->bottom - rect->top;
  int xOffset = (rw - w) / 2, yOffset = (rh - h) / 2, width = w, height = h;
  // The side with the smaller offset is the tighter one and sets the scale, keeping the
  // proportions. A 50 by 60 picture in a 100 by 40 rect with margin 2 has offsets 25 and -10, so
  // the height becomes 36, the width 50 * 36 / 60 = 30, and the offsets 35 and 2.
  if (xOffset < margin || yOffset < margin) {
    if (xOffset < yOffset) {
      width = rw - 2 * margin;
      height = h * width / w;
      xOffset = margin;
      yOffset = (rh - height) / 2;
    } else {
      height = rh - 2 * margin;
      width = w * height / h;
      yOffset = margin;
      xOffset = (rw - width) / 2;
    }
  }
  CDRect dest(rect->top + yOffset, rect->left + xOffset, rect->top + yOffset + height, rect->left + xOffset + width);
  DrawImage(&dest, image.get());
}

void MacControlDC::DrawImage(CDRect* rect, gfx::Image const* image) {
  if (!m_context || !rect || !image) return;
  // Save and restore keep the interpolation setting from reaching later drawing.
  m_context->save();
  m_context->setInterpolation(false);
  m_context->drawImage(*image, toRect(*rect));
  m_context->restore();
}

void MacControlDC::FillPolygon(CDPoint* points, int count, CDColor color) {
  if (!m_context || !points || count <= 0) return;
  m_context->setAntialias(false);
  std::vector<gfx::Point> p;
  p.reserve(static_cast<size_t>(count));
  // Each y is moved down by one, so a point at y 5 is placed at 6. DrawPolygon does the same,
  // which keeps fill and outline together.
  for (int i = 0; i < count; ++i) p.push_back({double(points[i].x), points[i].y + 1.0});
  m_context->beginPath();
  m_context->addPolyline(p, true);
  m_context->fill(toColor(color));
}

void MacControlDC::DrawPolygon(CDPoint* points, int count, CDColor color) {
  if (!m_context || !points || count <= 0) return;
  m_context->setAntialias(true);
  std::vector<gfx::Point> p;
  p.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) p.push_back({double(points[i].x), points[i].y + 1.0});
  m_context->beginPath();
  m_context->addPolyline(p, false);
  m_context->stroke(toColor(color));
}

// The points come in twentieths of a unit, so 200 means 10. Each pair is joined by a cubic curve
// that is bent by short handles at the inner points; with just two points there are no handles and
// the result is a straight line.
void MacControlDC::DrawCurve(CDPoint* points, int count, CDColor color) {
  if (!m_context || !points || count < 2) return;
  m_context->setAntialias(true);
  std::vector<gfx::Point> p;
  p.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) p.push_back({points[i].x / 20.0, points[i].y / 20.0});
  m_context->beginPath();
  m_context->moveTo(p[0]);
  for (int i = 1; i < count; ++i) {
    // Control points start on the segment's own ends. The first segment therefore has no handle at
    // its start and the last none at its end, as there is no neighbour to take a direction from.
    gfx::Point c1 = p[i - 1], c2 = p[i];
    if (count > 2) {
      if (i >= 2) {
        // The curve leaves a point in the direction of the segment before it.
        const gfx::Point h = handle(p[i - 1].x - p[i - 2].x, p[i - 1].y - p[i - 2].y);
        c1 = {p[i - 1].x + h.x, p[i - 1].y + h.y};
      }
      if (i + 1 < count) {
        // The curve arrives at a point in the direction of the segment after it, hence the minus
        // sign.
        const gfx::Point h = handle(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
        c2 = {p[i].x - h.x, p[i].y - h.y};
      }
    }
    m_context->curveTo(c1, c2, p[i]);
  }
  m_context->setLineWidth(1);
  m_context->stroke(toColor(color));
}

// Strokes each segment by itself; fewer than two points draw nothing.
void MacControlDC::DrawLines(CDPoint* points, int count, CDColor color) {
  if (!points) return;
  for (int i = 0; i + 1 < count; ++i) DrawLineSmooth(&points[i], &points[i + 1], color);
}

void MacControlDC::FillRectGradient(CDRect* rect, CDColor from, CDColor to, bool vertical) {
  FillRoundRectGradient(rect, from, to, vertical, 0);
}

void MacControlDC::FillRoundRectGradient(CDRect* rect, CDColor from, CDColor to, bool vertical, int radius) {
  if (!m_context || !rect) return;
  m_context->setAntialias(true);
  // Halved as an integer, so a height of 21 gives a radius of 10.
  if (radius == -1) radius = (rect->bottom - rect->top) / 2;
  const gfx::Rect r = toRect(*rect);
  m_context->beginPath();
  m_context->addRoundedRect(r, radius, radius);
  // Only the end point differs: straight below the top-left corner for a vertical gradient,
  // straight to its right for a horizontal one.
  const gfx::Point end = vertical ? gfx::Point{r.x, r.bottom()} : gfx::Point{r.right(), r.y};
  m_context->fillGradient({{0.0, toColor(from)}, {1.0, toColor(to)}}, {r.x, r.y}, end);
}

void MacControlDC::FillRoundRectGradient(CDRect* rect, CDColor from, CDColor middle, CDColor to, bool vertical,
                                         int radius) {
  if (!m_context || !rect) return;
  m_context->setAntialias(true);
  if (radius == -1) radius = (rect->bottom - rect->top) / 2;
  const gfx::Rect r = toRect(*rect);
  m_context->beginPath();
  m_context->addRoundedRect(r, radius, radius);
  const gfx::Point end = vertical ? gfx::Point{r.x, r.bottom()} : gfx::Point{r.right(), r.y};
  // The middle colour is fixed at the halfway point of the run.
  m_context->fillGradient({{0.0, toColor(from)}, {0.5, toColor(middle)}, {1.0, toColor(to)}}, {r.x, r.y}, end);
}

// A null colour means black, and the shadow is always 40 percent opaque. It applies to later
// drawing until DisableShadow or a restore of the state.
void MacControlDC::EnableShadow(float dx, float dy, float blur, CDColor* color) {
  if (!m_context) return;
  const gfx::Color c = toColor(color ? *color : CDColor(0), 0.4);
  m_context->setShadow(dx, -dy, blur, c);  // our offsets count downwards
}

void MacControlDC::DisableShadow() {
  if (m_context) m_context->clearShadow();
}

// With a null rect this only measures and writes width and height; otherwise it draws and leaves
// them alone. Keeping both in one place makes the measured and drawn text use the same style.
void MacControlDC::DrawOrSizeTextAlign(const wchar_t* text, CDFont font, CDRect* rect, CDColor color,
                                       CDTextAlign align, bool shadow, CDColor shadowColor, bool wrap, int* width,
                                       int* height) {
  if (m_context) m_context->setAntialias(true);
  const auto utf8 = toUtf8(text);
  const CDFontSpec spec = GetFontSpec(font);
  gfx::TextStyle style;
  style.family = spec.family;
  style.points = spec.points;
  style.bold = spec.bold;
  style.align = align == 1 ? gfx::TextAlign::Center : align == 2 ? gfx::TextAlign::Right : gfx::TextAlign::Left;
  style.wrap = wrap;

  // When wrapping, a width other than 0 on entry is the width to wrap to and is not changed. In
  // other cases the text is measured as a single line and both results are written. Sizes are cut
  // to whole numbers, so 14.8 gives 14.
  auto measure = [&](int* w, int* h) {
    if (!utf8) {
      if (h) *h = 0;
      // When wrapping, the width is the caller's input and is kept even though the text cannot be
      // measured.
      if (w && !wrap) *w = 0;
      return;
    }
    if (wrap && w && *w != 0) {
      const gfx::Size s = gfx::MeasureText(*utf8, style, double(*w));
      if (h) *h = static_cast<int>(s.height);
      return;
    }
    gfx::TextStyle single = style;
    single.wrap = false;
    const gfx::Size s = gfx::MeasureText(*utf8, single);
    if (w) *w = static_cast<int>(s.width);
    if (h) *h = static_cast<int>(s.height);
  };

  if (!rect) {
    measure(width, height);
    return;
  }
  if (!m_context || !utf8) return;
  int w = rect->right - rect->left, h = 0;
  // Only the height is used afterwards; the width goes in as the wrap width and may be
  // overwritten.
  measure(&w, &h);
  gfx::Rect box = toRect(*rect);
  // A single line is centred vertically, while wrapped text starts at the top. With top 10, bottom
  // 40 and a text height of 14, the box starts at 10 + (30 - 14) / 2 = 18.
  if (!wrap) box = {box.x, double(rect->top + (rect->bottom - rect->top - h) / 2), box.width, double(h)};
  m_context->save();
  if (shadow) {
    const double offset = spec.small ? 1.0 : 1.5;
    m_context->setShadow(offset, offset, 1, toColor(shadowColor));
  } else {
    // Otherwise a shadow set with EnableShadow would fall on this text too. The restore below
    // brings it back.
    m_context->clearShadow();
  }
  m_context->drawText(*utf8, style, box, toColor(color));
  m_context->restore();
}

void MacControlDC::DrawTextAlign(const wchar_t* text, CDFont font, CDRect* rect, CDColor color, CDTextAlign align,
                                 bool shadow, CDColor shadowColor, bool wrap, int) {
  if (!rect) return;
  DrawOrSizeTextAlign(text, font, rect, color, align, shadow, shadowColor, wrap, nullptr, nullptr);
}

// Needs no BeginDraw. With wrap set, width must hold the wrap width on entry, or 0 to measure a
// single line.
void MacControlDC::GetTextSize(const wchar_t* text, CDFont font, int& width, int& height, bool wrap) {
  DrawOrSizeTextAlign(text, font, nullptr, 0, -1, false, 0, wrap, &width, &height);
}

void MacControlDC::GetTextSize(CGenericControl* control, const wchar_t* text, CDFont font, int& width, int& height,
                               bool wrap) {
  MacControlDC dc(control);
  dc.GetTextSize(text, font, width, height, wrap);
}

void MacControlDC::DrawBitmap(unsigned char* rgb, int width, int height, CDPoint* point, CDRect*,
                              CDColorSpace const* space, void const* iccProfile, int iccLength) {
  // The limit on width keeps width * 3 within 2^24, so the row size below cannot overflow.
  if (!m_context || !rgb || !point || width <= 0 || height <= 0 || width > (1 << 24) / 3) return;
  // Rows are padded to a multiple of four bytes, and the caller's data must be laid out that way:
  // a width of 5 needs 15 bytes and takes 16.
  const int rowBytes = (width * 3 + 3) & ~3;
  ControlDraw::GetICCTransformBuffer(rowBytes, height);
  auto image = gfx::Image::FromRGB(rgb, width, height, rowBytes, BitmapColorSpace(space, iccProfile, iccLength, m_colorSpace));
  if (!image) return;
  m_context->save();
  m_context->setInterpolation(false);
  m_context->drawImage(*image, {double(point->x), double(point->y), double(width), double(height)});
  m_context->restore();
}

// Picks the first that is available: the profile, the given space, the context's own space, then
// sRGB. Profile bytes that cannot be read fall through to the next choice.
std::shared_ptr<CDColorSpace const> MacControlDC::BitmapColorSpace(CDColorSpace const* space, void const* iccProfile,
                                                                  int iccLength, CDColorSpace const* contextSpace) {
  // Profile bytes and colour-space handles are never taken for one another.
  if (iccProfile && iccLength > 0)
    if (auto profile = CDColorSpace::FromICC(iccProfile, static_cast<size_t>(iccLength))) return profile;
  // A new object is made because the raw pointer gives no share in the ownership of the original.
  if (CDColorSpace const* chosen = space ? space : contextSpace)
    return std::make_shared<CDColorSpace const>(chosen->kind(), chosen->icc());
  return CDColorSpace::SRGB();
}

// The caller owns the result and hands it back through DestroyMemoryContext. An empty rect or a
// surface that could not be made gives null.
CDMemoryContext* MacControlDC::CreateMemoryContext(CDRect* rect) {
  if (!rect) return nullptr;
  const int w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (w <= 0 || h <= 0) return nullptr;
  auto* memory = new CDMemoryContext(w, h, CDColorSpace::SRGB());
  if (!memory->surface.valid()) {
    delete memory;
    return nullptr;
  }
  return memory;
}

void MacControlDC::DestroyMemoryContext(CDMemoryContext* context) {
  if (m_memoryImage == context) m_memoryImage = nullptr;
  delete context;
}

// Swaps m_context, so the ordinary drawing methods now paint on the surface. Call it after
// BeginDraw, as the context saved here is the one EndMemoryContext copies to. A second call before
// that is ignored.
void MacControlDC::BeginMemoryContext(CDMemoryContext* context) {
  if (!context || m_savedContext) return;
  m_savedContext = m_context;
  m_currentBeforeMemory = gfx::CurrentContext();
  m_memoryImage = context;
  m_context = &context->surface.context();
  m_context->setInterpolation(false);
  gfx::SetCurrentContext(m_context);
}

// Ends the redirection and copies source, scaled, onto destination. The surface is not destroyed
// and still belongs to the caller.
void MacControlDC::EndMemoryContext(CDRect* source, CDRectF* destination, void const* iccProfile, long iccLength) {
  if (!m_memoryImage) return;
  CDMemoryContext* memory = m_memoryImage;
  gfx::Context* target = m_savedContext;
  // The old contexts are put back before any of the checks, so an early return cannot leave
  // drawing aimed at the surface.
  m_context = target;
  gfx::SetCurrentContext(m_currentBeforeMemory);
  m_savedContext = nullptr;
  m_currentBeforeMemory = nullptr;
  m_memoryImage = nullptr;
  if (!target || !source || !destination) return;
  auto image = memory->surface.image();
  if (!image) return;
  // The profile only labels the picture's colours, and is skipped when the context is not colour
  // managed or the bytes cannot be read.
  if (iccProfile && iccLength > 0 && IsColorManagedContext())
    if (auto tagged = CDColorSpace::FromICC(iccProfile, static_cast<size_t>(iccLength))) image->setColorSpace(tagged);
  const float sw = float(source->right - source->left), sh = float(source->bottom - source->top);
  if (sw <= 0 || sh <= 0) return;
  const double sx = (destination->right - destination->left) / sw, sy = (destination->bottom - destination->top) / sh;
  target->save();
  // The picture is placed so that source's top-left corner falls on destination's; the clip hides
  // what lies to the left of it and above.
  target->clip(toRect(*destination));
  target->setInterpolation(false);
  target->drawImage(*image, {destination->left - source->left * sx, destination->top - source->top * sy,
                             source->right * sx, source->bottom * sy});
  target->restore();
}

VT_NAMESPACE_END
