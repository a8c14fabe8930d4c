// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/static_widgets.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "foundation/resource.h"
#include "platform/appkit.h"
#include "platform/appkit_widgets.h"
#include "toolkit/bridge.h"
#include "toolkit/dialog.h"
#include "toolkit/mac_dc.h"

// Provides small widgets of two kinds: static box, label and slider paint themselves through a
// draw context, while text box, rich text and progress bar wrap a native view. The native kind
// builds its view in CreatePlatformControl and hands it to AdoptPlatformView. Settings are stored
// in the control first and pushed to the view if there is one, so they can be made before creation
// and take effect then. The view is found by a dynamic_cast of GetControlHandle, and a null result
// makes the push a no-op. Typed text travels the other way, from TextBoxView's key handling into
// the control.
VT_NAMESPACE_BEGIN

namespace ak = vtplatform::appkit;

namespace {

// Copies unit by unit without decoding, so one wchar_t gives one char32_t. Null gives an empty
// string.
std::u32string toU32(const wchar_t* text) {
  std::u32string out;
  if (text)
    for (; *text; ++text) out.push_back(static_cast<char32_t>(*text));
  return out;
}

// CDRect holds edges while the platform rectangle holds origin and size: left 10, top 20, right
// 110, bottom 45 becomes {10, 20, 100, 25}.
ak::Rect viewRect(CDRect const& r) {
  return {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
}

// The text box's field: a key-down goes to the control first (an in-place
// editor answers Escape there), then the field edits and the control takes
// the new text; the release of a key the field acts on (Escape, Return,
// Tab) goes to the bridge; mouse events go to the control as for any view.
bool isReleaseKey(int code) { return code == ak::keys::kReturn || code == ak::keys::kEscape || code == ak::keys::kTab; }

// The view is its own event handler. It borrows the control, whose destructor calls detach(), so a
// view that is still alive afterwards handles no more events.
class TextBoxView final : public ak::TextField, public ak::EventHandler {
 public:
  TextBoxView(CTextBox* control, ak::Rect frame) : ak::TextField(frame), m_control(control) { setEventHandler(this); }
  ~TextBoxView() override { setEventHandler(nullptr); }
  void detach() { m_control = nullptr; }
  bool handleEvent(ak::View& view, ak::Event const& event, ak::Point local) override {
    if (!m_control) return false;
    if (event.type == ak::EventType::KeyDown) {
      // A true result means the control has used the key, so the field must not edit with it. The
      // code is remembered because the matching release has to be consumed as well.
      if (m_control->OnKeyDown(event.keyCode, int(event.modifiers))) {
        m_swallowed = event.keyCode;
        return true;
      }
      // Return, Escape and Tab act on their release (Control_DoTextKeyUp):
      // their key-down stays in the field, so the dialog never sees it.
      if (isReleaseKey(event.keyCode)) return true;
      if (!editKey(event)) return false;
      const std::u32string& text = stringValue();
      // The base version is called by name because CTextBox::SetText would write the string back
      // into the field that has just been edited.
      m_control->CGenericControl::SetText(std::wstring(text.begin(), text.end()).c_str());
      return true;
    }
    if (event.type == ak::EventType::KeyUp) {
      // Without this, an Escape that ended an in-place edit would go on to Control_DoTextKeyUp
      // when released and act a second time.
      if (m_swallowed && *m_swallowed == event.keyCode) {
        m_swallowed.reset();
        return true;
      }
      // The release reaches the bridge only through a MacCocoaWindow that has a proxy; otherwise
      // the event counts as unhandled.
      auto* window = dynamic_cast<MacCocoaWindow*>(view.window());
      return window && window->proxy() && window->proxy()->Control_DoTextKeyUp(m_control, event.keyCode);
    }
    return HandleControlViewEvent(m_control, view, event, local);
  }

 private:
  CTextBox* m_control;
  // Code of a key whose key-down the control consumed, until its release arrives. It is an
  // optional because 0 is a valid macOS key code and could not stand for "none".
  std::optional<int> m_swallowed;
};

}  // namespace

// ---- CStaticBox ----

CStaticBox::CStaticBox(CGenericControl* parent, int, int value, int imageId)
    : CGenericControl(parent, nullptr), m_value(value), m_flag2(true), m_imageId(imageId) {}

CStaticBox::CStaticBox(CGenericControl* parent, const wchar_t* text) : CGenericControl(parent, text) {
  // The text doubles as the tool tip. OnDraw paints just the background and image, so the text is
  // not drawn there.
  SetToolTip(text);
}

void CStaticBox::OnDraw(ControlDraw* dc) {
  if (!dc) return;
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  dc->FillRect(&r, GetBackgroundColor(dc));
  // An image id of 0 means that there is no image.
  if (m_imageId != 0) dc->DrawImage(&r, m_imageId, 0);
  dc->EndDraw();
}

void CStaticBox::OnValueChanged() { OnAction(this, nullptr, 0); }

// ---- CLabel ----

const wchar_t* CLabel::GetText() { return m_text.empty() ? CControlComponent::GetText() : m_text.c_str(); }

// -1 marks an alignment that was not set and falls back to the base, just as GetText falls back
// when m_text is empty.
CDTextAlign CLabel::GetTextAlign() { return m_align == -1 ? CControlComponent::GetTextAlign() : m_align; }

void CLabel::OnDraw(MacControlDC* dc) {
  if (!dc || !m_control) return;
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  CDColor colour = dc->GetTextColor();
  if (m_control->IsHot()) colour = dc->Lighten3DColor(colour);
  // Tested after the hot state so that a disabled control gets the inactive colour even under the
  // pointer.
  if (!m_control->IsEnabled()) colour = dc->GetInactiveTextColor();
  const wchar_t* text = GetText();
  int w = 0, h = 0;
  dc->GetTextSize(text ? text : L"", GetFont(), w, h, false);
  // Centres the text vertically and lifts it by 2. With top 0, bottom 40 and a text height of 16,
  // the top is 10 and the bottom, filled in on the next line, is 26.
  CDRect textRect((r.top + r.bottom - h) / 2 - 2, r.left, 0, r.right);
  textRect.bottom = textRect.top + h;
  dc->DrawTextAlign(text ? text : L"", GetFont(), &textRect, colour, GetTextAlign(), m_control->IsEnabled(),
                    dc->GetTextShadowColor(), false, 0);
  dc->EndDraw();
}

// ---- CTextBox ----

CTextBox::CTextBox(CGenericControl* parent, const wchar_t* text) : CGenericControl(parent, text) {}

CTextBox::~CTextBox() {
  // The view keeps a raw pointer to this control, so the link is cut before the control goes away.
  if (auto* field = dynamic_cast<TextBoxView*>(GetControlHandle())) field->detach();
}

// Does nothing if the view exists already. Password style and text set earlier are read from the
// control and given to the field before it is adopted.
void CTextBox::CreatePlatformControl() {
  if (IsControlCreated()) return;
  auto* field = new TextBoxView(this, viewRect(*GetRect()));
  field->setSecure(m_password);
  field->setStringValue(toU32(GetText()));
  AdoptPlatformView(field);
  // Adoption may not have succeeded, so the field is left alone unless the control now reports
  // itself created.
  if (!IsControlCreated()) return;
  if (m_readOnly) field->setEditable(false);
}

void CTextBox::SetText(const wchar_t* text) {
  CGenericControl::SetText(text);
  // Reads the text back with GetText, so the field shows what the base has stored rather than the
  // raw argument.
  if (auto* field = dynamic_cast<ak::TextField*>(GetControlHandle())) field->setStringValue(toU32(GetText()));
}

void CTextBox::SetPasswdStyle(bool password) {
  m_password = password;
  if (auto* field = dynamic_cast<ak::TextField*>(GetControlHandle())) field->setSecure(password);
}

void CTextBox::SetReadOnly(bool readOnly) {
  m_readOnly = readOnly;
  if (auto* field = dynamic_cast<ak::TextField*>(GetControlHandle())) field->setEditable(!readOnly);
}

// Without a field this does nothing, not even the base call. The window is made key before the
// field becomes first responder, since key events go to the key window.
void CTextBox::SetFocus() {
  auto* field = dynamic_cast<ak::TextField*>(GetControlHandle());
  if (!field) return;
  CGenericControl::SetFocus();
  field->setSelectable(true);
  if (ak::Window* window = field->window()) {
    window->makeKeyAndOrderFront();
    window->setFirstResponder(field);
  }
  field->setNeedsDisplay();
}

// The size is in bytes, not characters. With a 4-byte wchar_t, 40 bytes make 10 elements, of which
// at most 9 take text; a longer text is cut. If there is no field or no room for one element, the
// buffer stays untouched.
void CTextBox::GetControlText(wchar_t* buffer, int size) {
  auto* field = dynamic_cast<ak::TextField*>(GetControlHandle());
  if (!field || !buffer || size < int(sizeof(wchar_t))) return;
  const std::size_t chars = std::size_t(size) / sizeof(wchar_t);
  // Zeroing the whole buffer first supplies the terminator that the copy loop does not write.
  std::fill(buffer, buffer + chars, L'\0');
  const std::u32string& text = field->stringValue();
  const std::size_t n = std::min<std::size_t>(text.size(), chars - 1);
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<wchar_t>(text[i]);
}

// Has no length limit, unlike the buffer version. Without a field the caller's string keeps its
// old contents.
void CTextBox::GetControlText(std::wstring& text) {
  auto* field = dynamic_cast<ak::TextField*>(GetControlHandle());
  if (!field) return;
  text.assign(field->stringValue().begin(), field->stringValue().end());
}

// The buffer is borrowed and must stay valid for as long as ReadControl may be called. The size is
// later passed on as a byte count.
void CTextBox::SetBuffer(wchar_t* buffer, int size) {
  m_buffer = buffer;
  m_bufferLength = size;
}

void CTextBox::ReadControl() {
  if (m_buffer && m_bufferLength > 0) GetControlText(m_buffer, m_bufferLength - 1);
}

// ---- CRichEdit ----

CRichEdit::CRichEdit(CGenericControl* parent, const wchar_t* text) : CGenericControl(parent, text) {}

void CRichEdit::CreatePlatformControl() {
  if (IsControlCreated()) return;
  auto* scroll = new ak::ScrollView(viewRect(*GetRect()));
  // Switched on before contentSize is read, so that the size is that of a scroll view with its
  // scroller.
  scroll->setHasVerticalScroller(true);
  const ak::Size content = scroll->contentSize();
  auto* text = new ak::RichTextView({0, 0, content.width, content.height});
  scroll->setDocumentView(text);
  AdoptPlatformView(scroll);
  if (!IsControlCreated()) return;
  // Runs the layout again now that the view is adopted, which sets the minimum size and wrapping
  // width of the text.
  SetRect(GetRect());
  // A resource named before creation was only remembered by ShowResource; it is loaded here.
  if (!m_resource.empty()) ShowResource(m_resource.c_str());
}

// A name starting with '/' is used as it is; any other is joined to the bundle resource path with
// a single slash. A null or empty name reads nothing, so the text already shown remains.
void CRichEdit::ShowResource(const char* name) {
  m_resource = name ? name : "";
  auto* scroll = dynamic_cast<ak::ScrollView*>(GetControlHandle());
  if (!scroll) return;
  auto* text = dynamic_cast<ak::RichTextView*>(scroll->documentView());
  if (!text) return;
  std::string path;
  if (!m_resource.empty() && m_resource.front() == '/') {
    path = m_resource;
  } else if (!m_resource.empty()) {
    path = util::resource::GetBundleResPath();
    if (!path.empty() && path.back() != '/') path += '/';
    path += m_resource;
  }
  if (!path.empty()) text->readRTFFromFile(path);
  // Set after the read, so black on white is applied last whatever colours the document brings.
  text->setBackgroundColor({1, 1, 1, 1});
  text->setTextColor({0, 0, 0, 1});
}

void CRichEdit::SetRect(CDRect* rect) {
  if (!rect) return;
  CGenericControl::SetRect(rect);
  auto* scroll = dynamic_cast<ak::ScrollView*>(GetControlHandle());
  // A frozen control still takes the new rectangle through the base call, but its text view is not
  // laid out.
  if (IsFrozen() || !scroll) return;
  if (auto* text = dynamic_cast<ak::RichTextView*>(scroll->documentView())) {
    const ak::Size content = scroll->contentSize();
    text->setFrame({0, 0, content.width, content.height});
    text->setMinSize(content);
    // Lines wrap at the visible width, so this must follow each change of size.
    text->setContainerWidth(content.width);
    text->setBackgroundColor({1, 1, 1, 1});
    text->setTextColor({0, 0, 0, 1});
    if (IsVisible() && CanShow()) text->setNeedsDisplay();
  }
}

// ---- CGenericProgress ----

CGenericProgress::CGenericProgress(CGenericControl* parent, wchar_t* text) : CGenericControl(parent, text) {}

// The height is fixed at 14 whatever the caller asks: top 100 and bottom 130 become 100 and 114.
// The change is made on a copy, so the caller's rectangle is not altered.
void CGenericProgress::SetRect(CDRect* rect) {
  if (!rect) return;
  CDRect r = *rect;
  r.bottom = r.top + 14;
  CGenericControl::SetRect(&r);
}

// Pushes the whole stored state. The range goes first so that the value is set against the new
// limits, and display() then draws the bar at once.
void CGenericProgress::apply() {
  auto* bar = dynamic_cast<ak::ProgressIndicator*>(GetControlHandle());
  if (!bar) return;
  bar->setMinValue(m_min);
  bar->setMaxValue(m_max);
  bar->setUsesThreadedAnimation(false);
  bar->setDoubleValue(m_value);
  bar->display();
}

// Updates the limits without sending the value or drawing; the next SetValue does both through
// apply().
void CGenericProgress::SetRange(int min, int max) {
  m_min = min;
  m_max = max;
  if (auto* bar = dynamic_cast<ak::ProgressIndicator*>(GetControlHandle())) {
    bar->setMinValue(min);
    bar->setMaxValue(max);
  }
}

void CGenericProgress::SetValue(int value) {
  m_value = value;
  apply();
}

void CGenericProgress::CreatePlatformControl() {
  if (IsControlCreated()) return;
  AdoptPlatformView(new ak::ProgressIndicator(viewRect(*GetRect())));
  apply();
}

// ---- CGenericSlider ----

void CGenericSliderValueHolder::SetInt(int v) {
  // The base call comes first, so the slider is told after the holder has taken the value. The
  // slider pointer may be null.
  CValueHolder::SetInt(v);
  if (m_slider) m_slider->OnValueChanged(v);
}

CGenericSlider::CGenericSlider(CGenericControl* parent, const wchar_t* text, int labelSize, bool labelAbove)
    : CGenericButton(parent, L""),
      m_label(new CFilterLabel(this, text)),
      m_labelSize(labelSize),
      m_value(-1, L"", L"", L"", 0, 0, 0, 1, 100, ValueFormat(0), 0, -1, -1, L"", false),
      m_holder(&m_value, this),
      m_labelAbove(labelAbove) {
  // The track works on the value through m_holder, which is how a change made by the track gets to
  // OnValueChanged.
  m_track = new CSliderBar(this, &m_holder);
}

// The slider owns both parts through raw pointers.
CGenericSlider::~CGenericSlider() {
  delete m_label;
  delete m_track;
}

// Splits the area between label and track. A label size of 0 means that the text is measured and
// 12 is added.
void CGenericSlider::SetRect(CDRect* rect) {
  if (!rect) return;
  CGenericButton::SetRect(rect);
  int w = 0, h = 0;
  MacControlDC::GetTextSize(this, m_label->GetText(), GetFont(), w, h, false);
  CDRect d;
  GetDrawRect(&d);
  const int height = rect->bottom - rect->top, width = rect->right - rect->left;
  CDRect labelRect, trackRect;
  if (m_labelAbove) {
    const int lh = m_labelSize ? m_labelSize : h + 12;
    labelRect = CDRect(d.top, d.left + 8, d.top + lh, d.right);
    // The track is placed relative to the slider's own origin. For a 200 by 50 slider and a text
    // height of 16, the label takes 28 and the track gets top 28, left 8, bottom 50, right 192.
    trackRect = CDRect(lh, 8, height, width - 8);
  } else {
    const int lw = m_labelSize ? m_labelSize : w + 12;
    labelRect = CDRect((d.top + d.bottom - h) / 2, d.left, d.bottom, d.left + lw);
    trackRect = CDRect(0, lw, height, width - 8);
  }
  m_label->SetRect(&labelRect);
  m_track->SetRect(&trackRect);
}

void CGenericSlider::CreateControl(bool update) {
  CGenericButton::CreateControl(update);
  // A copy, so that SetRect is not given a pointer to the very rectangle its base call updates.
  CDRect r = *GetRect();
  SetRect(&r);
}

void CGenericSlider::SetFont(CDFont font) {
  CGenericButton::SetFont(font);
  m_label->SetFont(font);
}

void CGenericSlider::EnableControl(bool enable) {
  CGenericButton::EnableControl(enable);
  m_label->EnableControl(enable);
}

void CGenericSlider::OnDraw(ControlDraw* dc) {
  if (!dc) return;
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  dc->FillRect(&r, GetBackgroundColor(dc));
  m_label->OnDraw(dc);
  m_track->OnDraw(dynamic_cast<MacControlDC*>(dc));
  dc->EndDraw();
}

// The mouse handlers pass the point to the track unchanged, even when it lies on the label, and
// then redraw the whole slider because its OnDraw paints both parts.
void CGenericSlider::OnMouseDown(CDPoint* point) {
  m_track->OnMouseDown(point);
  RedrawControl(true, false);
}

void CGenericSlider::OnMouseUp(CDPoint* point) {
  m_track->OnMouseUp(point);
  RedrawControl(true, false);
}

void CGenericSlider::OnMouseTrack(CDPoint* point) {
  m_track->OnMouseTrack(point);
  RedrawControl(true, false);
}

void CGenericSlider::SetValue(int value) {
  // Writes to the value itself and not through m_holder, so the holder's call to OnValueChanged is
  // not made.
  m_value.SetInt(value);
  RedrawControl(true, false);
}

void CGenericSlider::SetLimits(int min, int max) {
  m_value.SetMinValue(min);
  m_value.SetMaxValue(max);
  RedrawControl(true, false);
}

VT_NAMESPACE_END
