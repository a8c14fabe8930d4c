// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The declarative layout: a tree of elements (stacks, spacers, wrapped
// parameter groups and leaves backed by classic controls) arranged from a
// size into floating-point layouts. A stack shares its main extent by
// water-filling: every flexible child grows by the same amount above its
// minimum until some reach their maximum, the rest is shared again among
// the others; nobody shrinks below its minimum (the row then overflows).
// There is no spacing between children; gaps are fixed spacers.

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/namespace.h"
#include "toolkit/control.h"

VT_NAMESPACE_BEGIN

class CFilterParamGroup;

namespace ux2 {

struct Size {
  float width = 0, height = 0;
};
struct Point {
  float x = 0, y = 0;
};
enum Direction : int32_t { Vertical = 0, Horizontal = 1 };

class Element;
class Panel;
class Stack;

struct Layout;
using Layouts = std::vector<std::pair<uint64_t, Layout>>;
using Arrangement = std::optional<Layouts>;
struct Layout {
  Point position;  // relative to the parent's position
  Size size;
  Element* element = nullptr;
  Arrangement subs;
};

using Bound = std::optional<float>;
inline constexpr float kNoMaximum = 3.4028235e38f;

class Element {
 public:
  virtual ~Element();
  virtual Bound minWidth() const { return std::nullopt; }
  virtual Bound minHeight() const { return std::nullopt; }
  virtual Bound maxWidth() const { return std::nullopt; }
  virtual Bound maxHeight() const { return std::nullopt; }
  virtual Arrangement arrange(Size const&) { return std::nullopt; }
  virtual CGenericControl* control() const { return nullptr; }
  virtual bool hidden() const { return _hidden; }
  virtual bool disabled() const { return _disabled; }
  virtual void ensureHidden() {}
  virtual void ensureDisabled() {}
#if defined(VT_INSTALLER_BUILD)
  // Set the flags only; ensureHidden and ensureDisabled push them to the
  // controls.
  virtual void hide(bool flag) { _hidden = flag; }
  virtual void disable(bool flag) { _disabled = flag; }
#endif

  // The panel holding the element; for chaining siblings.
  Panel* operator->() const { return parent().get(); }
  std::shared_ptr<Panel> parent() const {
    std::shared_ptr<Panel> p = _parent.lock();
    assert(p && "Must have a nonnull parent");
    return p;
  }

  uint64_t _id = 0;  // a tag free for the user
  bool _hidden = false;
  bool _disabled = false;
  CGenericControl* _group = nullptr;
  std::weak_ptr<Panel> _parent;
  std::weak_ptr<Element> _self;  // set when a panel adds the element
};

// A spacer: fixed with a length (along its stack), else flexible.
class Blank : public Element {
 public:
  Blank() = default;
  explicit Blank(float length) : _length(length) {}
  Bound minWidth() const override { return along(Horizontal); }
  Bound minHeight() const override { return along(Vertical); }
  Bound maxWidth() const override { return along(Horizontal); }
  Bound maxHeight() const override { return along(Vertical); }

  std::optional<float> _length;

 private:
  Bound along(Direction axis) const;
};

class Panel : public Element, public std::enable_shared_from_this<Panel> {
 public:
  CGenericControl* control() const override;
#if defined(VT_INSTALLER_BUILD)
  // The flag for the panel and everything in it.
  void hide(bool flag) override;
#endif
  // Installer build: a panel with a group of its own also shows or hides
  // that group, before its children apply their own flags.
  void ensureHidden() override;
  void ensureDisabled() override;

  template <class T, class... Args>
  T& add(Args&&... args) {
    assert(_group && "Must have a nonnull container group");
    auto element = std::make_shared<T>(std::forward<Args>(args)...);
    element->_group = _group;
    element->_parent = weak_from_this();
    element->_self = element;
    if constexpr (requires(T& t) { t.attach(); }) {
      // A leaf whose group refused its backing control stays out of the
      // tree (kept alive for the caller's reference, never laid out).
      if (!element->attach()) {
        _refused.push_back(element);
        return *element;
      }
    }
    _subs.emplace_back(static_cast<uint64_t>(_subs.size()), element);
    return *element;
  }
  // Later children go into a new untitled sub-group of the current group.
  void makeGroup();

  std::vector<std::pair<uint64_t, std::shared_ptr<Element>>> _subs;
  std::vector<std::shared_ptr<Element>> _refused;
};

class Stack : public Panel {
 public:
  explicit Stack(Direction direction) : _direction(direction) {}
  Bound minWidth() const override;
  Bound minHeight() const override;
  Bound maxWidth() const override;
  Bound maxHeight() const override;
  Arrangement arrange(Size const& size) override;

  static Layouts _arrangeSubs(std::vector<std::pair<uint64_t, std::shared_ptr<Element>>> const& subs,
                              Direction direction, Size const& size);

  Direction _direction;
  Bound _minWidth, _minHeight, _maxWidth, _maxHeight;
#if defined(VT_INSTALLER_BUILD)
  // When not empty, only the children with these ids take part (and room).
  std::vector<uint64_t> _shownIds;
#endif

 private:
  Bound crossMin(Direction axis) const;
  Bound crossMax(Direction axis) const;
};

// A classic parameter group (border style 3, no frame) with a vertical
// stack of contents.
class Group : public Element {
 public:
  explicit Group(CFilterParamGroup* group);
  CGenericControl* control() const override { return _group; }
  Arrangement arrange(Size const& size) override;
  std::shared_ptr<Stack> const& stack() const { return _stack; }

  std::shared_ptr<Stack> _stack;
};

// The base of leaves backed by one classic control (owned by its group).
class Control : public Element {
 public:
  Bound minWidth() const override { return _minWidth; }
  Bound minHeight() const override { return _minHeight; }
  Bound maxWidth() const override { return _maxWidth; }
  Bound maxHeight() const override { return _maxHeight; }
  CGenericControl* control() const override { return _control; }
  void ensureHidden() override;
  void ensureDisabled() override;
#if defined(VT_INSTALLER_BUILD)
  // Keeps a handle to this element as a T in `out` (empty when it is not a
  // T) and returns it, for chains. std::bad_weak_ptr when no panel holds it.
  template <class T>
  Control& me(std::weak_ptr<T>& out) {
    out = std::dynamic_pointer_cast<T>(std::shared_ptr<Element>(_self));
    return *this;
  }
#endif

  CGenericControl* _control = nullptr;
  Bound _minWidth, _minHeight, _maxWidth, _maxHeight;
};

// Gives every laid-out element's control its rectangle (parents before
// their children), positions taken from `origin`, each edge truncated.
void reposition(Point origin, Layouts const& layouts);

}  // namespace ux2

VT_NAMESPACE_END
