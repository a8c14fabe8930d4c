// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

// Reads JSON text into a tree of variants, lets callers look up and change members, and writes the
// tree back as text. Parsing starts in _parse_top and recurses through _parse_val into the object
// and array readers; on success each value reader leaves the cursor on the last character it used,
// because the calling loop advances it. The variant index steers the rest: 0 is empty, 1 object, 2
// array, 3 string, 4 double, 5 integer, 6 symbol. Copying, releasing and writing use explicit work
// lists instead of recursion, so a deep tree does not exhaust the call stack.
VT_NAMESPACE_BEGIN
namespace vt::json {
namespace {

// White space of the C locale. Fixed here so that the reader behaves the same
// in every process locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_container(std::size_t index) { return index == 1 || index == 2; }

// Sign of the decimal exponent of a number text that from_chars found out of
// range: positive for an overflow, zero or negative for an underflow.
long decimal_magnitude(char const* p, char const* end) {
  if (p != end && *p == '-') ++p;
  long integer_digits = 0;
  long leading_zeros = 0;
  bool seen_nonzero = false;
  for (; p != end && is_digit(*p); ++p) {
    if (*p != '0') seen_nonzero = true;
    if (seen_nonzero) ++integer_digits;
  }
  if (p != end && *p == '.') {
    for (++p; p != end && is_digit(*p); ++p) {
      if (*p != '0') seen_nonzero = true;
      if (!seen_nonzero) ++leading_zeros;
    }
  }
  long exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // The cap keeps a very long exponent from overflowing long, also where long has only 32 bits.
    for (; p != end && is_digit(*p); ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000L);
    if (negative) exponent = -exponent;
  }
  // 1e400 gives 1 + 400 = 401, an overflow; 0.001e-400 gives -2 - 400 = -402, an underflow.
  return (integer_digits > 0 ? integer_digits : -leading_zeros) + exponent;
}

}  // namespace

// ---------------------------------------------------------------- element_t

template <class C>
typename basic_json<C>::element_t const basic_json<C>::element_t::nullobj{};

template <class C>
basic_json<C>::element_t::element_t(element_t const& other) : variant_t() {
  _copy_from(other);
}

// The source is reset to empty because a moved-from variant keeps its index, and _release would
// still take it for a container. noexcept matters too: without it a growing std::vector would copy
// its elements, whole trees included, instead of moving them.
template <class C>
basic_json<C>::element_t::element_t(element_t&& other) noexcept : variant_t(std::move(static_cast<variant_t&>(other))) {
  other.template emplace<0>();
}

template <class C>
basic_json<C>::element_t::~element_t() {
  _release();
}

// Moves every nested container out into a work list before it is destroyed,
// so that no destructor runs deeper than one level.
template <class C>
void basic_json<C>::element_t::_release() noexcept {
  if (!is_container(this->index())) return;
  std::vector<element_t> pending;
  auto take = [&pending](variant_t& v) {
    if (auto* object = std::get_if<1>(&v)) {
      for (auto& pair : *object) {
        if (is_container(pair.second.index())) pending.push_back(std::move(pair.second));
      }
    } else if (auto* array = std::get_if<2>(&v)) {
      for (auto& member : *array) {
        if (is_container(member.index())) pending.push_back(std::move(member));
      }
    }
  };
  take(*this);
  while (!pending.empty()) {
    // When node dies, its nested containers are already in pending and their old places are empty,
    // so its own _release finds nothing more to queue.
    element_t node = std::move(pending.back());
    pending.pop_back();
    take(node);
  }
}

// Copies level by level: each container is created with empty members of
// the right count, then its members are filled from the work list.
template <class C>
void basic_json<C>::element_t::_copy_from(element_t const& other) {
  // Pairs of source and target. The target pointers stay valid because a container gets its full
  // size before pointers to its members are queued, and it is not resized afterwards.
  std::vector<std::pair<element_t const*, element_t*>> work{{&other, this}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    switch (from->index()) {
      case 1: {
        auto const& source = std::get<1>(*from);
        object_t copy;
        copy.reserve(source.size());
        for (auto const& pair : source) copy.emplace_back(pair.first, element_t{});
        auto& target = to->template emplace<1>(std::move(copy));
        for (std::size_t i = 0; i < source.size(); ++i) work.emplace_back(&source[i].second, &target[i].second);
        break;
      }
      case 2: {
        auto const& source = std::get<2>(*from);
        auto& target = to->template emplace<2>(source.size());
        for (std::size_t i = 0; i < source.size(); ++i) work.emplace_back(&source[i], &target[i]);
        break;
      }
      case 3:
        to->template emplace<3>(std::get<3>(*from));
        break;
      case 4:
        to->template emplace<4>(std::get<4>(*from));
        break;
      case 5:
        to->template emplace<5>(std::get<5>(*from));
        break;
      case 6:
        to->template emplace<6>(std::get<6>(*from));
        break;
      default:
        to->template emplace<0>();
        break;
    }
  }
}

// Every assignment builds the new value first and swaps it in, so assigning
// a member of this element to the element itself is safe, and the old value
// is released without recursion.
template <class C>
auto basic_json<C>::element_t::operator=(element_t const& other) -> element_t& {
  element_t value(other);
  this->swap(value);
  return *this;
}

template <class C>
auto basic_json<C>::element_t::operator=(element_t&& other) noexcept -> element_t& {
  // Self-assignment keeps the value: it moves into the local, leaving *this empty, and the swap
  // brings it back.
  element_t value(std::move(other));
  this->swap(value);
  return *this;
}

template <class C>
auto basic_json<C>::element_t::operator=(std::string const& text) -> element_t& {
  element_t value(text);
  this->swap(value);
  return *this;
}

template <class C>
auto basic_json<C>::element_t::operator=(object_t object) -> element_t& {
  element_t value(std::move(object));
  this->swap(value);
  return *this;
}

template <class C>
auto basic_json<C>::element_t::operator=(array_t array) -> element_t& {
  element_t value(std::move(array));
  this->swap(value);
  return *this;
}

// Creates the member if the key is new. A value that is not an object is first replaced by an
// empty object and lost. The returned reference may dangle once another key is added, since the
// members then can move to a new buffer.
template <class C>
auto basic_json<C>::element_t::operator[](std::string const& key) -> element_t& {
  if (this->index() != 1) *this = object_t{};
  auto& object = std::get<1>(*this);
  // Searched from the back, so the last of several equal keys wins: with {"a":1,"a":2} the key a
  // gives 2.
  for (auto it = object.rbegin(); it != object.rend(); ++it) {
    if (it->first == key) return it->second;
  }
  object.emplace_back(key, element_t{});
  return object.back().second;
}

// Grows the array until the index exists. An empty value becomes an array, and a scalar is first
// wrapped as member 0, so index 2 on the number 5 leaves 5 followed by two empty members. An
// object answers index 0 with itself, like a list of one, but a higher index wraps it as well.
template <class C>
auto basic_json<C>::element_t::operator[](unsigned long index) -> element_t& {
  if (this->index() == 1 && index == 0) return *this;
  if (this->index() == 0) {
    *this = array_t{};
  } else if (this->index() != 2) {
    array_t wrapped;
    wrapped.push_back(std::move(*this));
    *this = std::move(wrapped);
  }
  auto& array = std::get<2>(*this);
  if (array.size() <= index) array.resize(index + 1);
  return array[index];
}

// Reading does not insert: a missing key, or a value that is not an object, gives the shared empty
// nullobj, so lookups can be chained without a check at each step.
template <class C>
auto basic_json<C>::element_t::operator[](std::string const& key) const -> element_t const& {
  if (auto const* object = std::get_if<1>(this)) {
    for (auto it = object->rbegin(); it != object->rend(); ++it) {
      if (it->first == key) return it->second;
    }
  }
  return nullobj;
}

// Unlike the non-const form this does not wrap a scalar: index 0 on the number 5 gives nullobj.
template <class C>
auto basic_json<C>::element_t::operator[](unsigned long index) const -> element_t const& {
  if (this->index() == 1 && index == 0) return *this;
  if (auto const* array = std::get_if<2>(this)) {
    if (index < array->size()) return (*array)[index];
  }
  return nullobj;
}

// For a value that is not an array, the static empty one lets a caller's loop run zero times. An
// object is not treated as a list of one here.
template <class C>
auto basic_json<C>::element_t::values() const -> array_t const& {
  static array_t const none;
  if (auto const* array = std::get_if<2>(this)) return *array;
  return none;
}

// A string comes back decoded and without quotes, while a container becomes JSON text. An empty
// element gives an empty string here, but null when written inside a container.
template <class C>
std::string basic_json<C>::element_t::to_string() const {
  switch (this->index()) {
    case 1:
      return _compile(std::get<1>(*this));
    case 2:
      return _compile(std::get<2>(*this));
    case 3:
      return detail::utf::escaper<false>::unescape(std::get<3>(*this));
    default:
      return _convert_to_string();
  }
}

template <class C>
std::string basic_json<C>::element_t::_convert_to_string() const {
  switch (this->index()) {
    case 4: {
      // Fixed notation, six decimals; the widest double needs 309 digits.
      char buffer[400];
      // 1.5 becomes 1.500000, and 0.0000001 becomes 0.000000.
      auto const r = std::to_chars(buffer, buffer + sizeof buffer, std::get<4>(*this), std::chars_format::fixed, 6);
      return std::string(buffer, r.ptr);
    }
    case 5: {
      // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no NUL, so
      // r.ptr marks the end.
      char buffer[24];
      auto const r = std::to_chars(buffer, buffer + sizeof buffer, std::get<5>(*this));
      return std::string(buffer, r.ptr);
    }
    case 6:
      switch (std::get<6>(*this)) {
        case symbol_t::False:
          return "false";
        case symbol_t::True:
          return "true";
        case symbol_t::Null:
          return "null";
      }
      return {};
    default:
      return {};
  }
}

// ------------------------------------------------------------------- writer

namespace {

// Walks the tree with a stack of frames: enter writes the opening bracket and pushes a frame, run
// writes the members and the closing bracket. The frames point into the tree, which must not
// change until run returns.
template <class Json>
struct writer {
  using element_t = typename Json::element_t;
  using object_t = typename Json::object_t;
  using array_t = typename Json::array_t;

  // One open container: exactly one of the two pointers is set.
  struct frame {
    object_t const* object;
    array_t const* array;
    std::size_t next;
  };

  std::string out;
  std::vector<frame> open;

  void quoted(std::string const& text) {
    out += '"';
    out += detail::utf::escaper<false>::escape(text);
    out += '"';
  }

  void enter(object_t const& object) {
    out += '{';
    open.push_back({&object, nullptr, 0});
  }
  void enter(array_t const& array) {
    out += '[';
    open.push_back({nullptr, &array, 0});
  }

  // The document would be invalid with an empty value or a non-finite
  // number, so those are written as null.
  void scalar(element_t const& value) {
    if (value.index() == 0) {
      out += "null";
    } else if (value.index() == 3) {
      quoted(std::get<3>(value));
    } else if (value.index() == 4 && !std::isfinite(std::get<4>(value))) {
      out += "null";
    } else {
      out += value._convert_to_string();
    }
  }

  void run() {
    while (!open.empty()) {
      frame& top = open.back();
      std::size_t const size = top.object ? top.object->size() : top.array->size();
      // Tested before a member is fetched, so an empty container closes right after it was opened.
      if (top.next == size) {
        out += top.object ? '}' : ']';
        open.pop_back();
        continue;
      }
      // Advanced before a child is entered, so the parent goes on with the following member once
      // the child's frame is popped.
      std::size_t const i = top.next++;
      if (i > 0) out += ',';
      element_t const* value;
      if (top.object) {
        quoted((*top.object)[i].first);
        out += ':';
        value = &(*top.object)[i].second;
      } else {
        value = &(*top.array)[i];
      }
      // top may dangle from here on: enter() grows the stack.
      if (auto const* object = std::get_if<1>(value)) {
        enter(*object);
      } else if (auto const* array = std::get_if<2>(value)) {
        enter(*array);
      } else {
        scalar(*value);
      }
    }
  }
};

}  // namespace

template <class C>
std::string basic_json<C>::_compile(object_t const& object) {
  writer<basic_json<C>> w;
  w.enter(object);
  w.run();
  return std::move(w.out);
}

template <class C>
std::string basic_json<C>::_compile(array_t const& array) {
  writer<basic_json<C>> w;
  w.enter(array);
  w.run();
  return std::move(w.out);
}

// ------------------------------------------------------------------- reader

template <class C>
auto basic_json<C>::_parse_top(char const*& cursor, char const* const& end) const -> return_t {
  // Blank text never replaces this first result and so is reported as bad_text.
  return_t result{bad_text, {}};
  bool have_value = false;
  for (; cursor < end; ++cursor) {
    if (is_space(*cursor)) continue;
    if (!have_value) {
      result = _parse_val(cursor, end, 0);
      if (result.error != ok) return result;
      have_value = true;
      continue;
    }
    // Text after the value: ignored after an object or array, an error after
    // a scalar.
    if (is_container(result.value.index())) return result;
    return {bad_text, {}};
  }
  return result;
}

// Chooses the reader by the first character. The opening quote or bracket is stepped over here, so
// the string, array and object readers start just inside it with at least one character left.
// Depth grows only on entering a container.
template <class C>
auto basic_json<C>::_parse_val(char const*& cursor, char const* const& end, std::int32_t depth) const -> return_t {
  switch (*cursor) {
    case '"':
      if (++cursor == end) return {bad_text, {}};
      return _parse_str(cursor, end);
    case '[':
      if (++cursor == end) return {bad_text, {}};
      return _parse_arr(cursor, end, depth + 1);
    case '{':
      if (++cursor == end) return {bad_text, {}};
      return _parse_obj(cursor, end, depth + 1);
    case 'f':
    case 'n':
    case 't':
      return _parse_sym(cursor, end);
    default:
      if (*cursor == '-' || is_digit(*cursor)) return _parse_num(cursor, end);
      return {bad_text, {}};
  }
}

// A value is first read into pending; a colon turns a string there into the key, and a comma or
// the closing brace stores the pair. In {"a":1} pending holds "a", gives it to key, then holds 1
// until the brace stores both.
template <class C>
auto basic_json<C>::_parse_obj(char const*& cursor, char const* const& end, std::int32_t depth) const -> return_t {
  // The lower of the two limits applies and bounds the recursion through _parse_val; the outermost
  // container has depth 1.
  if (depth > _maxDepth || depth > max_recursion) return {bad_text, {}};
  object_t members;
  std::string key;
  bool has_key = false;
  element_t pending;
  bool has_pending = false;
  std::int32_t last = bad_text;  // a separator before any value is an error
  for (; cursor < end; ++cursor) {
    char const c = *cursor;
    if (is_space(c)) continue;
    if (c == ',') {
      if (last != ok) return {last, {}};
      if (!has_key) return {missing_key, {}};
      if (!has_pending) return {missing_value, {}};
      // Equal keys are not looked for. Duplicates stay in text order, which the backward search in
      // operator[] relies on.
      members.emplace_back(std::move(key), std::move(pending));
      key.clear();
      has_key = has_pending = false;
      last = ok;
    } else if (c == ':') {
      if (last != ok) return {last, {}};
      if (!has_pending) return {missing_key, {}};
      if (pending.index() != 3) return {key_not_string, {}};
      // The key keeps its escapes as they stand in the text, and operator[] compares against that
      // form.
      key = std::move(std::get<3>(pending));
      has_key = true;
      pending = element_t{};
      has_pending = false;
      last = ok;
    } else if (c == '}') {
      if (has_key) {
        if (!has_pending) return {missing_value, {}};
        members.emplace_back(std::move(key), std::move(pending));
        return {ok, std::move(members)};
      }
      if (!has_pending && members.empty()) return {ok, object_t{}};
      return {trailing_comma, {}};
    } else {
      // Two values in a row: after {"a":1 a key is waiting, so the separator is missing; after
      // {"a" there is none yet, so the colon is.
      if (has_pending) return {has_key ? missing_separator : missing_colon, {}};
      return_t r = _parse_val(cursor, end, depth);
      last = r.error;
      if (r.error != ok) return r;
      pending = std::move(r.value);
      has_pending = true;
    }
  }
  return {bad_text, {}};
}

// Works like _parse_obj without keys: pending holds one value until a comma or the bracket stores
// it. [,1] fails with bad_text through last, [1,,2] with missing_value and [1,] with
// trailing_comma.
template <class C>
auto basic_json<C>::_parse_arr(char const*& cursor, char const* const& end, std::int32_t depth) const -> return_t {
  if (depth > _maxDepth || depth > max_recursion) return {bad_text, {}};
  array_t members;
  element_t pending;
  bool has_pending = false;
  std::int32_t last = bad_text;
  for (; cursor < end; ++cursor) {
    char const c = *cursor;
    if (is_space(c)) continue;
    if (c == ',') {
      if (last != ok) return {last, {}};
      if (!has_pending) return {missing_value, {}};
      members.push_back(std::move(pending));
      has_pending = false;
    } else if (c == ']') {
      if (has_pending) {
        members.push_back(std::move(pending));
        return {ok, std::move(members)};
      }
      if (members.empty()) return {ok, array_t{}};
      return {trailing_comma, {}};
    } else {
      if (has_pending) return {missing_separator, {}};
      return_t r = _parse_val(cursor, end, depth);
      last = r.error;
      if (r.error != ok) return r;
      pending = std::move(r.value);
      has_pending = true;
    }
  }
  return {bad_text, {}};
}

// Checks the escapes but does not decode them: the result is the raw text between the quotes,
// which to_string decodes later. Whether surrogate halves pair up is not checked here.
template <class C>
auto basic_json<C>::_parse_str(char const*& cursor, char const* const& end) const -> return_t {
  char const* const begin = cursor;
  for (; cursor < end; ++cursor) {
    char const c = *cursor;
    if (c == '\\') {
      if (++cursor == end) return {bad_string, {}};
      switch (*cursor) {
        case '"':
        case '/':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        case 'u':
          for (int k = 0; k < 4; ++k) {
            if (++cursor == end || !is_hex(*cursor)) return {bad_string, {}};
          }
          break;
        default:
          return {bad_string, {}};
      }
    } else if (c == '"') {
      return {ok, std::string(begin, cursor)};
    } else if (static_cast<signed char>(c) < 0x20) {
      // Control bytes, and every byte at or above 0x80.
      return {bad_string, {}};
    }
  }
  return {bad_string, {}};
}

template <class C>
auto basic_json<C>::_parse_num(char const*& cursor, char const* const& end) const -> return_t {
  char const* const begin = cursor;
  char const* p = cursor;
  bool const negative = *p == '-';
  if (negative && (++p == end || !is_digit(*p))) return {bad_number, {}};
  if (*p == '0' && p + 1 != end && is_digit(p[1])) return {bad_number, {}};

  // The magnitude may reach 2^63 for a negative number only.
  unsigned long long const limit =
      static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (negative ? 1u : 0u);
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (; p != end && is_digit(*p); ++p) {
    unsigned const digit = static_cast<unsigned>(*p - '0');
    // Tested before multiplying, so magnitude itself never wraps. At 922337203685477580 a next
    // digit 7 fits, while 8 fits only after a minus sign. Digits are still consumed after an
    // overflow, because a fraction or exponent may follow and make the number a double.
    if (magnitude > (limit - digit) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + digit;
  }

  bool fractional = false;
  if (p != end && *p == '.') {
    if (++p == end || !is_digit(*p)) return {bad_number, {}};
    while (p != end && is_digit(*p)) ++p;
    fractional = true;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return {bad_number, {}};
    while (p != end && is_digit(*p)) ++p;
    fractional = true;
  }
  cursor = p - 1;

  if (fractional) {
    auto const [converted, value] = _double_from_string<double>(begin, p);
    if (!converted) return {bad_number, {}};
    return {ok, value};
  }
  // An integer does not fall back to double: 12345678901234567890 is an error, while
  // 12345678901234567890.0 is read as a double.
  if (overflow) return {bad_number, {}};
  long long value;
  if (negative) {
    // -2^63 has no positive counterpart; negate in unsigned arithmetic.
    value = magnitude == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
  } else {
    value = static_cast<long long>(magnitude);
  }
  return {ok, value};
}

template <class C>
auto basic_json<C>::_parse_sym(char const*& cursor, char const* const& end) const -> return_t {
  std::string_view word;
  symbol_t symbol = symbol_t::Null;
  switch (*cursor) {
    case 't':
      word = "true", symbol = symbol_t::True;
      break;
    case 'f':
      word = "false", symbol = symbol_t::False;
      break;
    case 'n':
      word = "null", symbol = symbol_t::Null;
      break;
    default:
      return {bad_symbol, {}};
  }
  // The length test comes first so that the comparison stays inside the text. What follows the
  // word is left to the caller: in [nullx] the x leads to missing_separator.
  if (static_cast<std::size_t>(end - cursor) < word.size() || std::string_view(cursor, word.size()) != word) {
    return {bad_symbol, {}};
  }
  cursor += word.size() - 1;
  return {ok, symbol};
}

// Out of range is not an error here. from_chars leaves value untouched and does not tell the
// direction, so decimal_magnitude decides: -1e400 gives minus infinity and 1e-400 gives zero. The
// writer later puts infinities out as null.
template <class C>
template <class T>
std::pair<bool, T> basic_json<C>::_double_from_string(char const* begin, char const* end) const {
  T value{};
  auto const r = std::from_chars(begin, end, value, std::chars_format::general);
  if (r.ptr != end) return {false, T{}};
  if (r.ec == std::errc::result_out_of_range) {
    bool const negative = *begin == '-';
    T const magnitude = decimal_magnitude(begin, end) > 0 ? std::numeric_limits<T>::infinity() : T{0};
    return {true, negative ? -magnitude : magnitude};
  }
  if (r.ec != std::errc{}) return {false, T{}};
  return {true, value};
}

// The templates are defined in this source file, so other files can link only against what is
// instantiated here.
template class basic_json<char>;
// Instantiating the class does not instantiate its member templates, so this one needs its own
// line.
template std::pair<bool, double> basic_json<char>::_double_from_string<double>(char const*, char const*) const;

}  // namespace vt::json
VT_NAMESPACE_END
