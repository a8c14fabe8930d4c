// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Small text and time helpers of the toolkit's installer build.

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdint>
#include <cwctype>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

// Seconds since 1 January 2001 (UTC), the system's absolute time, whole.
std::uint64_t GetCurTime();

namespace detail {
template <typename Char>
constexpr std::basic_string_view<Char> spelled(std::string_view narrow, std::wstring_view wide) {
  if constexpr (std::is_same_v<Char, wchar_t>) {
    return wide;
  } else {
    return narrow;
  }
}
template <typename Char, typename... Args>
void append(std::basic_string<Char>& text, std::string_view narrow, std::wstring_view wide, Args const&... args) {
  const auto format = spelled<Char>(narrow, wide);
  const auto store = fmt::make_format_args<fmt::buffer_context<Char>>(args...);
  text += fmt::vformat(fmt::basic_string_view<Char>(format.data(), format.size()),
                       fmt::basic_format_args<fmt::buffer_context<Char>>(store));
}
}  // namespace detail

// Appends `number`; a `width` above 0 centres it in a field that wide.
template <typename Char>
void AppendInt(std::basic_string<Char>& text, int number, int width) {
  if (width == 0) {
    detail::append(text, "{}", L"{}", number);
  } else {
    detail::append(text, "{:^{}}", L"{:^{}}", number, width);
  }
}

// Appends `value`: the shortest form at precision 0, else that many decimals.
template <typename Char>
void AppendFloat(std::basic_string<Char>& text, double value, int precision) {
  if (precision == 0) {
    detail::append(text, "{}", L"{}", value);
  } else {
    detail::append(text, "{:.{}f}", L"{:.{}f}", value, precision);
  }
}

// Every character by the C library's upper-case (or lower-case) mapping.
template <typename Char>
void ChangeCase(std::basic_string<Char>& text, bool upper) {
  for (Char& c : text) {
    const auto wide = static_cast<std::wint_t>(c);
    c = static_cast<Char>(upper ? std::towupper(wide) : std::towlower(wide));
  }
}

VT_NAMESPACE_END
