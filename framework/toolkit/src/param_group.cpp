// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/param_group.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <typeinfo>

#include "platform/appkit.h"
#include "toolkit/application_services.h"
#include "toolkit/dialog.h"
#include "toolkit/mac_dc.h"
#include "toolkit/tab_bar.h"
#include "toolkit/tree.h"
#include "toolkit/text_format.h"

// Implements a container that stacks or lines up controls under an optional caption and can be
// folded down to that caption. SetRect places the children and the caption band, while the
// Calculate methods measure the same layout without a final rect. A click on the arrow starts a
// short timer that calls Expand, which hides or shows the children, has the dialog lay itself out
// again and stores the state. Fold states live in one bit mask per application; process-wide
// tables record which group owns each bit and which bits are held by live groups. CreateControl
// loads the state before it shows anything.
VT_NAMESPACE_BEGIN

namespace ak = vtplatform::appkit;

namespace {

// Bits 0 to 30 of the 32-bit mask are handed out; bit 31 is not.
constexpr int kBitCount = 31;
// Time between the click and the fold, during which a second click calls it off.
constexpr int kFoldDelayMs = 200;

// Left and top edges belong to the rect, right and bottom do not: a rect from 0 to 10 contains 0
// but not 10.
bool inside(CDRect const& r, CDPoint const& p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Starts at the parent, so a group passed in gets the next group outside it, never itself.
CFilterParamGroup* enclosingGroup(CGenericControl* control) {
  for (CGenericControl* p = control->GetParentControl(); p; p = p->GetParentControl())
    if (auto* g = dynamic_cast<CFilterParamGroup*>(p)) return g;
  return nullptr;
}

// Reads 'prCg' of the control's application; 0 without one.
uint32_t collapsedGroups(CGenericControl* control) {
  return ApplicationServices().GetCollapsedGroups(control->GetApplication());
}

// A set bit means folded. The mask is read afresh before the change so that the bits of other
// groups survive: with mask 0101, folding bit 1 stores 0111. Without an application nothing is
// stored.
void storeCollapsedBit(CGenericControl* control, int bit, bool folded) {
  CApplication* app = control->GetApplication();
  if (!app) return;
  CApplicationServices& services = ApplicationServices();
  const uint32_t bits = services.GetCollapsedGroups(app);
  services.SetCollapsedGroups(app, folded ? (bits | (1u << bit)) : (bits & ~(1u << bit)));
}

}  // namespace

// Lowest bit that has had no owner yet in this process. It only grows, up to kBitCount.
int CFilterParamGroup::m_nextExpandedPrefIndex = 0;
// Bits held by live groups. These must not be given to another group.
unsigned CFilterParamGroup::s_heldBits = 0;

// ---- caption and timer ----

CFilterParamGroupCaption::CFilterParamGroupCaption(CGenericControl* parent, const wchar_t* text)
    : CGenericContainer(parent, text) {}

// Follows the colour of the band behind it: the title colour for border style 0, otherwise the
// group's own background.
CDColor CFilterParamGroupCaption::GetBackgroundColor(ControlDraw* dc) {
  auto* group = dynamic_cast<CFilterParamGroup*>(GetParentControl());
  if (!group) return CGenericContainer::GetBackgroundColor(dc);
  return group->GetBorderStyle() == 0 ? group->GetTitleColor() : group->GetBGColor();
}

// Expand deletes the group's timer, which is this object, so nothing may touch a member after the
// call.
void CFilterParamGroupTimer::OnTimer() { m_group->Expand(!m_group->IsExpanded()); }

// ---- the group ----

CFilterParamGroup::CFilterParamGroup(CGenericControl* parent, const wchar_t* title)
    : CGenericContainer(parent, title) {
  SetPadding(5);
  SetFont(3);
  // Only a titled group gets a caption element. Its text stays empty because the group paints the
  // title itself; the element carries the controls added beside it. It is also one of the group's
  // children, which is why loops over them skip m_caption.
  if (title && *title) {
    auto* caption = static_cast<CFilterParamGroupCaption*>(AddElementSafe(new CFilterParamGroupCaption(this, L"")));
    if (caption) {
      caption->SetHeight(0);
      m_caption = caption;
    }
  }
}

CFilterParamGroup::~CFilterParamGroup() {
  // A pending timer holds a pointer to this group, so it must not outlive it.
  delete m_timer;
  m_timer = nullptr;
  releaseBit();
}

namespace {

// Who a bit of 'prCg' belongs to: the n-th expandable group (in creation
// order) of the i-th live dialog of a kind. A bit keeps its owner for the
// life of the process, so a dialog reopened finds its groups' bits again
// and no other group starts folded by them.
struct BitOwner {
  std::string dialogKind;
  int ordinal = 0, instance = 0;
  const CGenericDialog* holder = nullptr;  // the dialog of the live group that holds it
  // Value of g_takings when the bit was last taken; the smallest one marks the bit taken longest
  // ago.
  unsigned long long lastTaken = 0;
};
std::optional<BitOwner> g_bitOwners[kBitCount];
unsigned long long g_takings = 0;

// Returns -1 if no bit has this owner yet.
int ownedBit(std::string const& kind, int ordinal, int instance) {
  for (int b = 0; b < kBitCount; ++b)
    if (g_bitOwners[b] && g_bitOwners[b]->dialogKind == kind && g_bitOwners[b]->ordinal == ordinal &&
        g_bitOwners[b]->instance == instance)
      return b;
  return -1;
}

}  // namespace

// Gives the bit up but leaves its owner entry in place; only the holder is cleared, so the same
// group can find the bit again later. Does nothing if no bit is held.
void CFilterParamGroup::releaseBit() {
  if (m_prefBit < 0) return;
  s_heldBits &= ~(1u << m_prefBit);
  if (g_bitOwners[m_prefBit]) g_bitOwners[m_prefBit]->holder = nullptr;
  m_prefBit = -1;
}

// Takes a bit for this group and folds the group if the bit is set. Does nothing if the group
// cannot fold or already holds a bit, so creating the control twice does not use up a second one.
void CFilterParamGroup::RestoreExpandedState() {
  if (!m_expandable || m_prefBit >= 0) return;
  const CGenericDialog* dialog = GetDialog();
  // The dynamic type names the kind, so dialogs of the same class share one set of owners.
  const std::string kind = dialog ? typeid(*dialog).name() : "";
  // Counts bits held now: a dialog's third expandable group finds two and gets ordinal 2. Groups
  // must therefore be created in the same order each time to find their own bits.
  int ordinal = 0;  // the groups of this dialog that took a bit before this one
  for (int b = 0; b < kBitCount; ++b)
    if ((s_heldBits & (1u << b)) && g_bitOwners[b] && g_bitOwners[b]->holder == dialog) ++ordinal;
  int bit = -1;
  // Looks for the first instance number whose bit is free or not yet owned. If one dialog of a
  // kind is open, its group holds instance 0, and the same group in a second dialog moves on to
  // instance 1.
  for (int instance = 0; bit < 0; ++instance) {
    const int owned = ownedBit(kind, ordinal, instance);
    if (owned >= 0) {
      if (!(s_heldBits & (1u << owned))) bit = owned;
      continue;  // held by the same group of another live dialog of this kind
    }
    if (m_nextExpandedPrefIndex < kBitCount) {
      // A fresh bit keeps whatever the stored mask says, unlike a reused one, which is cleared
      // below.
      bit = m_nextExpandedPrefIndex++;
    } else {
      // Every bit has an owner: take the one no live group holds that was
      // taken longest ago, cleared, so that its former group's state folds
      // nothing here.
      for (int b = 0; b < kBitCount; ++b)
        if (!(s_heldBits & (1u << b)) && (bit < 0 || g_bitOwners[b]->lastTaken < g_bitOwners[bit]->lastTaken)) bit = b;
      // Live groups hold all 31 bits. This group goes without: it still folds, but Expand does not
      // store its state.
      if (bit < 0) return;
      storeCollapsedBit(this, bit, false);
    }
    // Replaces any former owner, whose group will have to take another bit next time.
    g_bitOwners[bit] = BitOwner{kind, ordinal, instance, nullptr};
  }
  m_prefBit = bit;
  s_heldBits |= 1u << bit;
  g_bitOwners[bit]->holder = dialog;
  g_bitOwners[bit]->lastTaken = ++g_takings;
  // A clear bit leaves m_expanded as it was, so a group set up as folded is not opened here.
  if (collapsedGroups(this) & (1u << bit)) m_expanded = false;
}

void CFilterParamGroup::SetCaptionGroup(CGenericContainer* caption) {
  // Anything that is not a CFilterParamGroupCaption, null included, leaves the group without a
  // caption.
  m_caption = dynamic_cast<CFilterParamGroupCaption*>(caption);
}

void CFilterParamGroup::SetCaptionDirection(AlignDirection direction) {
  if (m_caption) m_caption->SetDirection(direction);
}

AlignDirection CFilterParamGroup::GetCaptionDirection() {
  return m_caption ? m_caption->GetDirection() : static_cast<AlignDirection>(4);
}

bool CFilterParamGroup::isMainGroup() {
  CGenericDialog* dialog = GetDialog();
  return dialog && dialog->GetMainGroup() == this;
}

CFilterParamGroup* CFilterParamGroup::AddGroup(const wchar_t* title) {
  return static_cast<CFilterParamGroup*>(AddElementSafe(new CFilterParamGroup(this, title)));
}

CTabBar* CFilterParamGroup::AddTabBar() { return static_cast<CTabBar*>(AddElementSafe(new CTabBar(this))); }

// Takes ownership of the control in either case: without a caption to put it in, it is deleted and
// null returned, so the caller must go on with the returned pointer.
CGenericControl* CFilterParamGroup::AddCaptionControl(CGenericControl* control) {
  if (!control) return nullptr;
  if (!m_caption) {
    delete control;
    return nullptr;
  }
  return m_caption->AddElementSafe(control);
}

// Returns null without a caption, and creates no button then.
CImagePushButton* CFilterParamGroup::AddButton(int actionId, int imageId, int disabledImageId, wchar_t* toolTip) {
  if (!m_caption) return nullptr;
  auto* button = new CImagePushButton(m_caption);
  button->SetActionID(actionId);
  button->SetImageID(static_cast<long long>(imageId));
  button->SetDisabledImageID(static_cast<long long>(disabledImageId));
  if (toolTip) button->SetToolTip(toolTip);
  button->SetWidth(17);
  button->SetHeight(17);
  button->SetVAlign(AlignCenter);
  return static_cast<CImagePushButton*>(m_caption->AddElementSafe(button));
}

CDColor CFilterParamGroup::GetBGColor() {
  MacControlDC dc(this);
  return dc.GetThemeColor(isMainGroup() ? 0 : 6);
}

CDColor CFilterParamGroup::GetTitleColor() {
  MacControlDC dc(this);
  return dc.GetThemeColor(9);
}

// Height of the title band, 0 without a border or a title. Layout, measuring and drawing all call
// this, so they agree on where the children begin. Style 2 grows from 26 to 32 once the caption
// holds controls.
int CFilterParamGroup::GetCaptionHeight() {
  if (!m_border || GetText()[0] == 0) return 0;
  switch (m_borderStyle) {
    case 0: return 26;
    case 1: return 22;
    case 2: return m_caption && m_caption->GetElementsCount() > 0 ? 32 : 26;
    case 4:
    case 6: return 56;
    case 5: return 48;
#if defined(VT_INSTALLER_BUILD)
    case 7: return 56;
#endif
    default: return 0;
  }
}

// Later rules override earlier ones. A group without a border inside another group takes that
// group's colour; styles 0 and 5 stop there. Other styles take the parent's colour unless the
// parent is the dialog or its main group, and styles 1, 2 and 4 replace that with a face colour,
// for which they need a draw context.
CDColor CFilterParamGroup::GetBackgroundColor(ControlDraw* dc) {
  CDColor colour = GetBGColor();
  CGenericControl* parent = GetParentControl();
  auto* parentGroup = dynamic_cast<CFilterParamGroup*>(parent);
  if (!m_border && parentGroup) colour = parentGroup->GetBackgroundColor(dc);
  if (m_borderStyle == 0 || m_borderStyle == 5) return colour;
  CGenericDialog* dialog = GetDialog();
  if (parent && parent != dialog && !(dialog && parent == dialog->GetMainGroup())) colour = parent->GetBackgroundColor(dc);
  if (!dc) return colour;
  if (m_borderStyle == 1) return dc->Get3DLightFaceColor();
  if (m_borderStyle == 2 || m_borderStyle == 4) return dc->Get3DDarkFaceColor();
  return colour;
}

void CFilterParamGroup::CreateControl(bool update) {
  SetAlwaysDrawElements(true);
  // The group's own view first, so that it lies beneath its children's.
  CreatePlatformControl();
  CGenericContainer::CreateControl(update);
  // Must come before ShowControl, which reads m_expanded to decide whether the children appear.
  RestoreExpandedState();
  ShowControl(IsVisible());
}

// When folded, the group's own view and its caption follow the argument while the other children
// stay hidden. The container's version is bypassed in that case, so the children are dealt with
// here.
void CFilterParamGroup::ShowControl(bool show) {
  if (m_expanded) {
    CGenericContainer::ShowControl(show);
  } else {
    CGenericControl::ShowControl(show);
    for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement())
      if (e != m_caption) e->ShowControl(false);
  }
  if (m_caption) m_caption->ShowControl(show);
}

void CFilterParamGroup::EnableControl(bool enable) {
  // CanEnable can veto enabling but not disabling.
  const bool state = enable && CanEnable();
  CGenericContainer::EnableControl(state);
  if (m_caption) m_caption->EnableControl(state);
}

void CFilterParamGroup::UpdateControl() {
  CGenericContainer::UpdateControl();
  if (m_caption) m_caption->UpdateControl();
}

void CFilterParamGroup::RedrawControl(bool all, bool now) {
  // Everything to repaint is marked before the window paints at all.
  CGenericContainer::RedrawControl(all, false);
  if (m_caption) m_caption->RedrawControl(true, false);
  // Has to follow the marking above, as it returns at once if this group's view does not need
  // display.
  repaintViewsAbove();
  ak::View* own = GetControlHandle();
  // Paints at once only if asked to, and not while a change is in progress or the group cannot be
  // seen; otherwise the marks wait for the window's next pass.
  if (now && own && !IsChanging() && IsVisible() && CanShow())
    if (ak::Window* window = own->window()) window->displayIfNeeded();
}

// The group's view lies beneath the views created after it; those over it
// that are not its own (a dialog's buttons over its main group) are painted
// again with it, or its background would cover them.
void CFilterParamGroup::repaintViewsAbove() {
  ak::View* own = GetControlHandle();
  ak::View* parent = own ? own->superview() : nullptr;
  if (!parent || !own->needsDisplay()) return;
  const ak::Rect f = own->frame();
  auto const& views = parent->subviews();
  auto it = std::find(views.begin(), views.end(), own);
  if (it == views.end()) return;
  // Subviews are ordered from back to front, so the views after this one lie above it.
  for (++it; it != views.end(); ++it) {
    const ak::Rect v = (*it)->frame();
    // Views that only touch do not overlap: one that starts at x = 100 beside a group spanning 0
    // to 100 is left alone.
    if (v.x < f.x + f.width && f.x < v.x + v.width && v.y < f.y + f.height && f.y < v.y + v.height)
      (*it)->setNeedsDisplay();
  }
}

// Sets the flag on the enclosing groups too: SetRect returns early on an unchanged rect, and an
// outer group that did so would keep the new layout from reaching this one.
void CFilterParamGroup::SetForceRealign(bool force) {
  for (CFilterParamGroup* g = this; g; g = enclosingGroup(g)) g->m_forceRealign = force;
}

// Insets the area for the children, places them, then places the caption on its own. With a
// border, vertical style 0, first position 5 and border padding 10, a rect 300 wide gives children
// from 10 to 290 across, starting 5 + 26 = 31 below the top.
void CFilterParamGroup::SetRect(CDRect* rect) {
  if (!rect) return;
  // The main group is laid out even for an unchanged rect; others need the force flag for that.
  if (!isMainGroup() && *rect == *GetRect() && !m_forceRealign) return;
  CGenericControl::SetRect(rect);
  CDRect inner = *rect;
  if (IsVertical()) inner.top += m_firstElementPos;
  if (IsHorizontal()) inner.left += m_firstElementPos;
  if (m_border || m_invisibleBorder) {
    if (IsVertical()) {
      inner.left += m_borderPadding;
      inner.right -= m_borderPadding;
    } else if (IsHorizontal()) {
      inner.top += m_borderPadding;
      inner.bottom -= bottomPadding();
    }
  }
  inner.top += GetCaptionHeight();
  // Frozen so that AlignControls leaves the caption out of the children's layout; it is unfrozen
  // before it gets its own band.
  if (m_caption) m_caption->SetFreeze(true);
#if defined(VT_INSTALLER_BUILD)
  if (!m_noAutoAlign)
#endif
    AlignControls(&inner, m_direction, m_elementPadding, nullptr, nullptr, false);
  if (m_caption) {
    CDRect band(rect->top, rect->left, rect->top + GetCaptionHeight(), rect->right);
    // Trims the band where the controls of the caption sit: a style 0 caption 300 wide and 26 high
    // leaves them 298 by 24.
    if (m_borderStyle == 0) band = CDRect(band.top + 1, band.left, band.bottom - 1, band.right - 2);
    if (m_borderStyle == 2) band = CDRect(band.top + 3, band.left, band.bottom - 4, band.right - 1);
    m_caption->UnFreeze(false);
    m_caption->SetRect(&band);
    m_caption->AlignControls(&band, m_caption->GetDirection(), m_elementPadding, nullptr, nullptr, false);
    m_caption->RedrawControl(true, false);
  }
  RedrawControl(true, false);
}

// The children's bounding box as SetRect places them (the caption aside).
void CFilterParamGroup::measure(CDRect* area, CDRect* bounds) {
  // A caption that was frozen before stays frozen afterwards, so measuring does not disturb a
  // caller that froze it.
  const bool frozen = m_caption && m_caption->IsFrozen();
  if (m_caption) m_caption->SetFreeze(true);
  AlignControls(area, m_direction, m_elementPadding, bounds, nullptr, false);
  if (m_caption && !frozen) m_caption->SetFreeze(false);
}

int CFilterParamGroup::CalculateControlHeight() {
  const int caption = GetCaptionHeight();
  // A folded group takes up its caption alone, even if it has a fixed height.
  if (!m_expanded) return caption;
  if (GetHeight() != 0) return GetHeight();
  // Children side by side or on top of each other: the tallest decides, not the sum. Heights 20
  // and 30 with padding 5 give 40, unless the caption is higher.
  if (!IsVertical() || m_overlapping) {
    int h = caption;
    for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement())
      if (e != m_caption) h = std::max(h, e->CalculateControlHeight() + 2 * e->GetPadding());
    return h;
  }
  CDRect bounds;
  // An area large enough that it does not limit the children being measured.
  CDRect area(0, 0, 32767, 32767);
  measure(&area, &bounds);
  int h = caption + m_firstElementPos;
  // The test leaves out reversed bounds, which would otherwise reduce the height. A caption of 26,
  // first position 5, children spanning 100 and bottom padding 5 add up to 136.
  if (bounds.bottom >= bounds.top) h += bounds.bottom - bounds.top;
  if (m_border || m_invisibleBorder) h += bottomPadding();
  if (m_overlapping) h += m_firstElementPos;
  return h;
}

// Does not look at m_expanded, so folding a group leaves its width alone.
int CFilterParamGroup::CalculateControlWidth() {
  if (GetWidth() != 0) return GetWidth();
  if (IsVertical() || m_overlapping) {
    int w = 0;
    for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement())
      if (e != m_caption) w = std::max(w, e->CalculateControlWidth() + 2 * e->GetPadding());
    // A vertical group insets its children by the border padding on both
    // sides (SetRect): room for that, so a fixed-width child keeps its width.
    if (m_border || m_invisibleBorder) w += IsVertical() ? 2 * m_borderPadding : m_elementPadding;
    return w;
  }
  CDRect bounds;
  CDRect area(0, 0, 32767, 32767);
  measure(&area, &bounds);
  int w = m_firstElementPos;
  if (bounds.right >= bounds.left) w += bounds.right - bounds.left;
  if (m_border || m_invisibleBorder) w += m_borderPadding;
  if (m_overlapping) w += m_firstElementPos;
  return w;
}

// ---- folding ----

void CFilterParamGroup::OnMouseUp(CDPoint* point) {
  // The arrow's rect is recorded while drawing, relative to the group. A click in it goes on as a
  // double click without a point, which skips the caption test there.
  if (!m_expandable || !point || !inside(m_expanderRect, *point)) return;
  OnMouseDblClick(nullptr);
}

// Starts the fold, or calls it off if one is pending. A point must lie within the caption; null
// counts as a hit.
void CFilterParamGroup::OnMouseDblClick(CDPoint* point) {
  if (!m_expandable) return;
  if (point) {
    const int w = m_caption ? m_caption->GetRect()->right - GetRect()->left : GetRect()->right - GetRect()->left;
    const int h = m_caption ? m_caption->GetRect()->bottom - GetRect()->top : GetCaptionHeight();
    if (point->x < 0 || point->y < 0 || point->x > w || point->y > h) return;
  }
  if (m_timer) {
    delete m_timer;
    m_timer = nullptr;
  } else {
    m_timer = new CFilterParamGroupTimer(this);
    m_timer->StartTimer(kFoldDelayMs);
  }
  // Repaints at once so that the arrow shows the coming state while the timer is still running.
  RedrawControl(true, false);
}

// Dropping the timer first keeps a pending click from flipping the state again after a direct
// call. m_expanded must be set before ShowControl and the layout, as both depend on it.
void CFilterParamGroup::Expand(bool expand) {
  delete m_timer;
  m_timer = nullptr;
  m_expanded = expand;
  ShowControl(IsVisible());
  // Forces a new layout even where rects stay the same; the flag is cleared as soon as the dialog
  // is done, so later calls to SetRect can return early again.
  SetForceRealign(true);
  if (CGenericDialog* dialog = GetDialog()) dialog->ReAllign();
  SetForceRealign(false);
  if (m_prefBit >= 0) storeCollapsedBit(this, m_prefBit, !expand);
  // Told last, when the layout and the stored bit already match the new state.
  if (CGenericDialog* dialog = GetDialog()) dialog->OnGroupExpanded(this);
}

// Folds at most one group, searching from the last child, and returns whether it did. With deep
// set, a child group is first asked to fold one inside it, one level down only. The caption and
// the current group are passed over.
bool CFilterParamGroup::CollapsLastChildGroup(bool deep) {
  std::vector<CGenericControl*> children;
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) children.push_back(e);
  // Keeps size() - 1 from wrapping on an empty list. The loop below stops at index 1, so the first
  // child is never a candidate.
  if (children.size() < 2) return false;
  for (size_t i = children.size() - 1; i >= 1; --i) {
    if (auto* bar = dynamic_cast<CTabBar*>(children[i]))
      if (bar->CollapseHighestTabGroup()) return true;
    auto* group = dynamic_cast<CFilterParamGroup*>(children[i]);
    if (!group || children[i] == m_caption || group->IsCurrent()) continue;
    if (deep && group->CollapsLastChildGroup(false)) return true;
    if (group->IsExpandable() && m_expanded && group->IsExpanded()) {
      group->Expand(false);
      return true;
    }
  }
  return false;
}

// ---- drawing ----

void CFilterParamGroup::OnDraw(ControlDraw* dc) {
  if (IsVisible()) OnEraseBackground(dc);
}

void CFilterParamGroup::OnEraseBackground(ControlDraw* dc) {
  if (!dc || m_borderStyle == 6) return;
  CDRect r;
  GetDrawRect(&r);
  const std::wstring title = GetText();
  const int ch = GetCaptionHeight();
  CDRect band(r.top, r.left, r.top + ch, r.right);
  const CDColor bg = GetBackgroundColor(dc);
  // A running timer inverts the state shown: an expanded group with a fold pending already has the
  // arrow of a folded one.
  const bool shownExpanded = m_expanded != (m_timer != nullptr);
  const CDColor text = IsEnabled() ? dc->GetTextColor() : dc->GetInactiveTextColor();
  auto* mac = dynamic_cast<MacControlDC*>(dc);
  auto arrow = [&](CDRect box) {
    // Stored relative to the group, as OnMouseUp compares it with the click. A box at top 40, left
    // 10 in a group starting there is stored at 0, 0. It is recorded even if the context cannot
    // draw the arrow.
    m_expanderRect = CDRect(box.top - r.top, box.left - r.left, box.bottom - r.top, box.right - r.left);
    if (mac) CTreeControl::DrawExpander(mac, &box, shownExpanded, text);
  };
  auto upper = [](std::wstring s) {
    ChangeCase(s, true);
    return s;
  };
  const bool shadow = IsEnabled();
  if (title.empty() || !m_border) {
    dc->FillRect(&r, bg);
    if (m_borderStyle == 3 && m_frame) dc->DrawRect(&r, dc->GetBlackColor());
    // Styles 2 and 4 keep their outline without a caption.
    const bool outlined = m_borderStyle == 2 || (m_borderStyle == 4 && m_frame);
    if (m_border && outlined) dc->DrawRect(&r, dc->Darken3DColor(dc->Darken3DColor(dc->Get3DLightColor())));
    return;
  }
  switch (m_borderStyle) {
    case 0:
    case 3: {
      const CDColor tc = GetTitleColor();
      dc->DrawRect(&r, dc->Darken3DColor(tc));
      // One pixel short at the bottom and right, so those sides of the outline just drawn stay
      // visible.
      CDRect body(r.top, r.left, r.bottom - 1, r.right - 1);
      dc->FillRect(&body, bg);
      dc->FillRect(&band, tc);
      CDRect line(band.top, band.left, band.top + 1, band.right);
      dc->FillRect(&line, dc->Combine3DColors(tc, dc->Lighten3DColor(tc), 0.5f));
      CDRect t = band;
      if (m_expandable) {
        // The arrow gets a square as wide as the caption is high, and the title starts after it.
        arrow(CDRect(band.top, band.left, band.bottom, band.left + ch));
        t.left += ch;
      } else {
        t.left += 10;
      }
      dc->DrawTextAlign(title.c_str(), GetFont(), &t, text, 0, false, 0, false, 0);
      break;
    }
    case 1:
    case 5: {
      dc->FillRect(&r, bg);
      CGenericControl* parent = GetParentControl();
      // The band takes the parent's colour, so that the title seems to stand above the group's
      // body instead of inside it.
      const CDColor capColour = parent ? parent->GetBackgroundColor(dc) : GetBGColor();
      dc->FillRect(&band, capColour);
      CDRect t = band;
      // Style 5 has a tall caption of 48, so the arrow takes half of that, 24, where style 1 uses
      // the full 22.
      const int side = m_borderStyle == 5 ? ch / 2 : ch;
      if (m_expandable) {
        arrow(CDRect(band.top, band.left, band.bottom + (m_borderStyle == 1 ? 1 : 0), band.left + side));
        t.left += side;
      } else {
        t.left += 10;
        if (m_borderStyle == 5) t.top += 10;
      }
      const std::wstring shown = m_borderStyle == 5 ? upper(title) : title;
      dc->DrawTextAlign(shown.c_str(), GetFont(), &t, text, 0, shadow, dc->GetTextShadowColor(), false, 0);
      if (m_borderStyle == 1 && m_expanded) {
        CDRect body(band.bottom, r.left, r.bottom, r.right);
        CDColor face = capColour;
        dc->Draw3DFrame(&body, false, true, &face);
      }
      if (m_borderStyle == 5) {
        // A folded group has no body below the band, so no frame is drawn for it.
        if (m_expandable && !m_expanded) break;
        CDRect body(band.bottom, r.left, r.bottom, r.right);
        if (m_borderRadius > 0) {
          dc->FillRoundRect(&body, bg, m_borderRadius, false);
          dc->DrawRoundRect(&body, dc->Get3DLightColor(), m_borderRadius);
        } else if (m_expandable) {
          dc->DrawRect(&body, dc->Get3DLightColor());
        }
      }
      break;
    }
    case 2:
    case 4: {
      dc->FillRect(&r, bg);
      CDRect cap(band.top + 1, band.left + 10, band.bottom, band.right);
      CDRect t = cap;
      if (m_expandable) {
        arrow(CDRect(cap.top, cap.left, cap.bottom, cap.left + ch));
        t.left += ch;
      }
      const std::wstring shown = m_borderStyle == 4 ? upper(title) : title;
      // Uses font 4 here whatever font the group has.
      dc->DrawTextAlign(shown.c_str(), 4, &t, text, 0, shadow, dc->GetTextShadowColor(), false, 0);
      if (m_borderStyle == 2 || m_frame) {
        CDRect etched(band.top, band.left, band.bottom, band.right);
        dc->DrawRect(&etched, m_expanded ? dc->Get3DDarkColor() : dc->Get3DLightColor());
        // The same frame one pixel lower in a light colour; the pair of lines makes the caption's
        // edge look engraved.
        CDRect lower(band.top + 1, band.left, band.bottom + 1, band.right);
        dc->DrawRect(&lower, dc->Get3DLightColor());
      }
      // Drawn last so that the outer outline covers the ends of the caption lines.
      if (m_border && (m_borderStyle == 2 || m_frame))
        dc->DrawRect(&r, dc->Darken3DColor(dc->Darken3DColor(dc->Get3DLightColor())));
      break;
    }
    default:
      // Other styles get a plain background without a title, even if the group has one.
      dc->FillRect(&r, bg);
      break;
  }
}

VT_NAMESPACE_END
