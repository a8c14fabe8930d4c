// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The JSON value, reader and compact writer used for every JSON text.
//
// The dialect:
// - Integers (no fraction, no exponent) and fractional numbers are distinct
//   kinds, long long and double. An integer outside the 64-bit range is a
//   malformed number.
// - Strings are kept in stored form: text from the reader is the raw bytes
//   between the quotes, escapes undecoded; text set by assignment is kept as
//   given. to_string() decodes escapes; the writer escapes the stored text.
//   Raw bytes at or above 0x80 are not allowed in read strings.
// - Object keys may repeat; the reader keeps every pair and lookup by key
//   finds the last one.
// - Doubles are written with six fixed decimals, '.' in every locale; an
//   empty element and a non-finite double are written as null.
// - The reader ignores whatever follows a top-level object or array.
//
// Nothing here throws on bad text: the reader reports an error code.
//
//   vt::json::basic_json<char> reader;
//   char const* cursor = text.data();
//   auto result = reader._parse_top(cursor, text.data() + text.size());
//   if (result.error == 0) use(result.value["key"].to_string());

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/json_utf.h"
#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace vt::json {

// Reader error codes (return_t::error). Callers test only for 0.
enum error_code : std::int32_t {
  ok = 0,
  bad_text = 1,           // empty text, end of text inside a value, nesting too deep,
                          // a byte that starts no value, ',' or ':' before any value,
                          // text after a top-level scalar
  bad_number = 2,         // malformed number, or an integer outside 64 bits
  bad_string = 3,         // bad escape, raw control byte or byte >= 0x80, unterminated
  bad_symbol = 4,         // malformed true, false or null
  trailing_comma = 5,     // ']' or '}' after ',', or '}' after a value without key
  key_not_string = 6,     // object key that is not a string
  missing_key = 7,        // ',' without a key or ':' without a value before it
  missing_value = 8,      // ',' or '}' after a key without value; ',' without value in an array
  missing_separator = 9,  // a second value without ',' (after a key, or in an array)
  missing_colon = 10,     // a second value after a value without key
};

template <class CharT>
class basic_json {
  static_assert(std::is_same_v<CharT, char>, "the JSON dialect is narrow text only");

 public:
  struct element_t;
  using object_t = std::vector<std::pair<std::string, element_t>>;
  using array_t = std::vector<element_t>;
  enum class symbol_t : std::int32_t { False = 0, True = 1, Null = 2 };

  // Alternatives in index order: 0 empty, 1 object, 2 array, 3 string,
  // 4 double, 5 long long, 6 symbol.
  using variant_t = std::variant<std::monostate, object_t, array_t, std::string, double, long long, symbol_t>;

  // One JSON value. It owns its subtree; copying, assigning and destroying
  // work without recursion, so a tree of any depth is safe.
  struct element_t : variant_t {
    constexpr element_t() = default;
    element_t(object_t value) : variant_t(std::in_place_index<1>, std::move(value)) {}
    element_t(array_t value) : variant_t(std::in_place_index<2>, std::move(value)) {}
    element_t(std::string value) : variant_t(std::in_place_index<3>, std::move(value)) {}
    element_t(double value) : variant_t(std::in_place_index<4>, value) {}
    element_t(long long value) : variant_t(std::in_place_index<5>, value) {}
    element_t(symbol_t value) : variant_t(std::in_place_index<6>, value) {}
    element_t(element_t const& other);
    element_t(element_t&& other) noexcept;
    ~element_t();

    element_t& operator=(element_t const& other);
    element_t& operator=(element_t&& other) noexcept;
    element_t& operator=(std::string const& text);
    element_t& operator=(object_t value);
    element_t& operator=(array_t value);

    // Member by key. A non-object is first replaced by an empty object; the
    // last pair with the key is returned, or a new (key, empty) pair appended.
    element_t& operator[](std::string const& key);
    // Member by index. Index 0 of an object is the object itself. Otherwise an
    // empty element becomes an empty array, any other non-array an array
    // holding the old value; the array grows with empty members to index + 1.
    element_t& operator[](unsigned long index);

    // Lookups that never change the element: the last pair with the key, the
    // array member, or the object itself for index 0; nullobj otherwise.
    element_t const& operator[](std::string const& key) const;
    element_t const& operator[](unsigned long index) const;

    // The members of an array; an empty list for every other kind.
    array_t const& values() const;

    // Object or array: compact JSON. String: the decoded text. Other kinds:
    // _convert_to_string().
    std::string to_string() const;
    // long long: decimal digits. double: six fixed decimals with '.'.
    // Symbols: "false", "true", "null". Empty element: "".
    std::string _convert_to_string() const;

    static element_t const nullobj;

   private:
    void _release() noexcept;
    void _copy_from(element_t const& other);
  };

  struct return_t {
    std::int32_t error = bad_text;
    element_t value;
  };

  explicit basic_json(std::int32_t maxDepth = 20) : _maxDepth(maxDepth) {}

  // Maximum nesting depth of objects and arrays. Recursion never goes past
  // max_recursion whatever this is set to.
  std::int32_t _maxDepth;
  static constexpr std::int32_t max_recursion = 256;

  // Reads one value at cursor, skipping white space around it; the cursor
  // advances over what was read.
  return_t _parse_top(char const*& cursor, char const* const& end) const;

  // Each reads one value and leaves the cursor on its last byte. _parse_str
  // starts after the opening quote, _parse_obj and _parse_arr after the
  // opening brace or bracket.
  return_t _parse_val(char const*& cursor, char const* const& end, std::int32_t depth) const;
  return_t _parse_obj(char const*& cursor, char const* const& end, std::int32_t depth) const;
  return_t _parse_arr(char const*& cursor, char const* const& end, std::int32_t depth) const;
  return_t _parse_str(char const*& cursor, char const* const& end) const;
  return_t _parse_num(char const*& cursor, char const* const& end) const;
  return_t _parse_sym(char const*& cursor, char const* const& end) const;

  // Converts a whole JSON number text ('.' as decimal point, any locale).
  // A value beyond the range of T gives ±infinity, one below it zero.
  template <class T>
  std::pair<bool, T> _double_from_string(char const* begin, char const* end) const;

  // Compact JSON text of a tree.
  static std::string _compile(object_t const& object);
  static std::string _compile(array_t const& array);
};

extern template class basic_json<char>;

}  // namespace vt::json

namespace util {
namespace json = vt::json;
}
VT_NAMESPACE_END
