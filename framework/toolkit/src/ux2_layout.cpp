// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/ux2_layout.h"

#include <algorithm>
#include <cmath>

#include "toolkit/param_group.h"

// Computes positions and sizes for a tree of elements and applies them to controls. A Stack shares
// its length among its children in _arrangeSubs, then asks them to arrange their own contents,
// which gives nested layouts relative to the parent. The free function reposition walks that
// result, adds up the offsets and sets the control rectangles. Hidden and disabled flags travel
// separately: the ensure methods go down the tree and push them to the controls.
VT_NAMESPACE_BEGIN

namespace ux2 {

namespace {

Bound minOn(Element const& e, Direction axis) { return axis == Vertical ? e.minHeight() : e.minWidth(); }
Bound maxOn(Element const& e, Direction axis) { return axis == Vertical ? e.maxHeight() : e.maxWidth(); }
Direction other(Direction d) { return d == Vertical ? Horizontal : Vertical; }
float& mainOf(Size& s, Direction d) { return d == Vertical ? s.height : s.width; }
float mainOf(Size const& s, Direction d) { return d == Vertical ? s.height : s.width; }
float& mainOf(Point& p, Direction d) { return d == Vertical ? p.y : p.x; }

}  // namespace

Element::~Element() = default;

// A blank has its length only along the stack it sits in: a 20 blank in a horizontal row is 20
// wide and sets no bound on the row's height. Outside a stack the length holds on both axes.
Bound Blank::along(Direction axis) const {
  std::shared_ptr<Panel> p = _parent.lock();
  if (auto* stack = dynamic_cast<Stack*>(p.get()); stack && stack->_direction != axis) return std::nullopt;
  return _length;
}

// Returns a group only if this panel has its own, as after makeGroup. A group shared with the
// parent gives null, so that reposition and ensureHidden do not move or show the parent's group on
// behalf of a child.
CGenericControl* Panel::control() const {
  std::shared_ptr<Panel> p = _parent.lock();
  if (!p) return nullptr;
  return _group != p->_group ? _group : nullptr;
}

#if defined(VT_INSTALLER_BUILD)
// Records the flag and hands it down, so child panels lose any different setting they had.
// Controls change when ensureHidden runs.
void Panel::hide(bool flag) {
  _hidden = flag;
  for (auto& [id, e] : _subs)
    if (e) e->hide(flag);
}
#endif

void Panel::ensureHidden() {
#if defined(VT_INSTALLER_BUILD)
  // The group first: showing a group shows all its controls, which the
  // children then hide again where they are hidden.
  if (CGenericControl* group = control()) group->ShowControl(!_hidden);
#endif
  for (auto& [id, e] : _subs)
    if (e) e->ensureHidden();
}

void Panel::ensureDisabled() {
  for (auto& [id, e] : _subs)
    if (e) e->ensureDisabled();
}

// If _group is not a CFilterParamGroup, or no subgroup can be made, the panel goes on using its
// present group.
void Panel::makeGroup() {
  assert(_group && "Must have a nonnull container group");
  auto* group = dynamic_cast<CFilterParamGroup*>(_group);
  if (!group) return;
  if (CFilterParamGroup* sub = group->AddGroup(L"")) _group = sub;
}

// ---- stacks ----

Bound Stack::crossMin(Direction axis) const {
  float m = 0;
  for (auto const& [id, e] : _subs)
    if (e) m = std::max(m, minOn(*e, axis).value_or(0.0f));
  return m;
}

// The tightest child maximum wins, but the stack's own minimum can raise it: child maxima of 28
// and 50 give 28, and an own minimum of 40 makes that 40.
Bound Stack::crossMax(Direction axis) const {
  float m = kNoMaximum;
  for (auto const& [id, e] : _subs)
    if (e) m = std::min(m, maxOn(*e, axis).value_or(kNoMaximum));
  const Bound own = axis == Vertical ? _minHeight : _minWidth;
  if (own && m < *own) m = *own;
  return m;
}

// Along its own direction a stack reports only the bounds set on it, not the sum of its children;
// across it, the bounds come from the children.
Bound Stack::minWidth() const { return _direction == Horizontal ? _minWidth : crossMin(Horizontal); }
Bound Stack::minHeight() const { return _direction == Vertical ? _minHeight : crossMin(Vertical); }
Bound Stack::maxWidth() const { return _direction == Horizontal ? _maxWidth : crossMax(Horizontal); }
Bound Stack::maxHeight() const { return _direction == Vertical ? _maxHeight : crossMax(Vertical); }

// Shares the length in rounds, growing children by an equal bonus over their minimum and settling
// those that reach their maximum. For 300 and three children without minimum, one capped at 50,
// round one gives a bonus of 100: the capped child settles at 50 and 50 is left over. Round two
// shares 250 between the other two, raising the bonus to 125, which uses up the space.
Layouts Stack::_arrangeSubs(std::vector<std::pair<uint64_t, std::shared_ptr<Element>>> const& subs,
                            Direction direction, Size const& size) {
  struct Child {
    uint64_t id;
    Element* element;
    float min, max;
  };
  const Direction cross = other(direction);
  std::vector<Child> pending;
  for (auto const& [id, e] : subs) {
    if (!e) continue;
    const float mn = minOn(*e, direction).value_or(0.0f);
    pending.push_back({id, e.get(), mn, std::max(maxOn(*e, direction).value_or(kNoMaximum), mn)});
  }
  Layouts result;
  float bonus = 0;
  float avail = mainOf(size, direction);
  const float crossExtent = mainOf(size, cross);
  auto clamp = [](Child const& c, float v) { return v < c.min ? c.min : std::min(v, c.max); };
  while (!pending.empty()) {
    if (std::floor(avail) <= 0) break;
    float sum = 0;
    for (Child const& c : pending) sum += clamp(c, c.min + bonus);
    const float share = (avail - sum) / static_cast<float>(pending.size());
    // A negative share is dropped, so children never shrink below their minimum. Two minimums of
    // 80 in a length of 100 both stay 80, and the second runs to 160.
    bonus += std::max(share, 0.0f);
    std::vector<Child> flexible;
    Layouts provisional;
    float total = 0, flexTotal = 0;
    for (Child const& c : pending) {
      Layout l;
      l.element = c.element;
      const float main = clamp(c, c.min + bonus);
      const float cmin = minOn(*c.element, cross).value_or(0.0f);
      const float cmax = maxOn(*c.element, cross).value_or(kNoMaximum);
      // Across the stack a child fills the extent up to its maximum, and its minimum wins over
      // both: in an extent of 50, a maximum of 28 gives 28 and a minimum of 60 gives 60.
      const float crossSize = cmin > crossExtent ? cmin : std::min(crossExtent, std::max(cmax, cmin));
      mainOf(l.size, direction) = main;
      mainOf(l.size, cross) = crossSize;
      if (c.max > main) {
        flexible.push_back(c);
        provisional.emplace_back(c.id, std::move(l));
        flexTotal += main;
      } else {
        result.emplace_back(c.id, std::move(l));
      }
      total += main;
    }
    // Less than one whole unit left counts as used up, so rounding remainders do not start another
    // round. More than that means some child hit its maximum, so the next round has fewer children
    // and the loop ends.
    if (std::floor(avail - total) > 0) {
      pending = std::move(flexible);
      avail -= total - flexTotal;
      continue;
    }
    for (auto& entry : provisional) result.push_back(std::move(entry));
    break;
  }
  // Capped children entered the result before the flexible ones, so id order has to be restored
  // before positions are added up.
  std::stable_sort(result.begin(), result.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
  float at = 0;
  for (auto& [id, l] : result) {
    mainOf(l.position, direction) = at;
    at += mainOf(l.size, direction);
  }
  return result;
}

Arrangement Stack::arrange(Size const& size) {
  auto const* subs = &_subs;
#if defined(VT_INSTALLER_BUILD)
  std::vector<std::pair<uint64_t, std::shared_ptr<Element>>> shown;
  // An empty _shownIds means that all children take part. Otherwise the unlisted ones get no
  // layout, and the listed ones share the whole length.
  if (!_shownIds.empty()) {
    for (auto const& sub : _subs)
      if (sub.second && std::find(_shownIds.begin(), _shownIds.end(), sub.second->_id) != _shownIds.end())
        shown.push_back(sub);
    subs = &shown;
  }
#endif
  Layouts layouts = _arrangeSubs(*subs, _direction, size);
  const Direction cross = other(_direction);
  for (auto& [id, l] : layouts) {
    Size inner;
    mainOf(inner, _direction) = mainOf(l.size, _direction);
    mainOf(inner, cross) = mainOf(size, cross);
    l.subs = l.element->arrange(inner);
  }
  return layouts;
}

// ---- groups and leaves ----

Group::Group(CFilterParamGroup* group) {
  _group = group;
  _stack = std::make_shared<Stack>(Vertical);
  _stack->_group = group;
  if (group) {
    group->SetBorderStyle(3);
    group->SetFrame(false);
  }
}

Arrangement Group::arrange(Size const& size) {
  Layout self;
  self.size = size;
  self.element = this;
  if (_stack) {
    Layout inner;
    inner.size = size;
    inner.element = _stack.get();
    inner.subs = _stack->arrange(size);
    self.subs = Layouts{};
    self.subs->emplace_back(0, std::move(inner));
  }
  Layouts out;
  out.emplace_back(0, std::move(self));
  return out;
}

void Control::ensureHidden() {
  if (_control) _control->ShowControl(!_hidden);
}

void Control::ensureDisabled() {
  if (_control) _control->EnableControl(!_disabled);
}

// Positions are relative to the parent, so offsets add up on the way down. Both edges are
// truncated after the addition, which keeps neighbours flush: a child from 10.5 to 30.8 covers 10
// to 30, and the next one starts at 30.
void reposition(Point origin, Layouts const& layouts) {
  for (auto const& [id, l] : layouts) {
    const Point at{origin.x + l.position.x, origin.y + l.position.y};
    if (l.element)
      if (CGenericControl* c = l.element->control()) {
        CDRect r(static_cast<int>(at.y), static_cast<int>(at.x), static_cast<int>(at.y + l.size.height),
                 static_cast<int>(at.x + l.size.width));
        c->SetRect(&r);
      }
    if (l.subs) reposition(at, *l.subs);
  }
}

}  // namespace ux2

VT_NAMESPACE_END
