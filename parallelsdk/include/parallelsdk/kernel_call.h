// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The one call interface of every CPU kernel.
//
// A kernel body is written with typed parameters and is called once per work
// row: body(Range, p1, p2, ...). Parameter types and the argument kind each
// takes:
//   common::TImageInfo<1, const unsigned char*>   read-only image
//   common::TImageInfo<1, unsigned char*>         writable image
//   common::TBufferInfo<const unsigned char*>     read-only buffer
//   common::TBufferInfo<unsigned char*>           writable buffer
//   const std::vector<uint8_t>&                   byte record of any length
//   any other trivially copyable record type      byte record of exactly its
//                                                 size (all zero otherwise)
//   float, std::int32_t                           float, int
// makeCPUKernel wraps a body into the uniform CPU kernel function: for each
// row of [first, end) it polls the cancel flag at rows 15, 31, 47, ... of the
// work, checks the arguments against the parameters on the first row it
// processes ("Invalid Parameter Count", "Invalid Parameter Type", "Ignored
// Parameters") and calls the body with Range{row, 0, width}.

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "parallelsdk/kernel_views.h"
#include "parallelsdk/report.h"

namespace VT_PSDK_NS {

using CPUKernelFunction = std::function<void(const std::vector<CPUArgument>& arguments, int firstRow, int endRow,
                                             std::pair<std::uint32_t, std::uint32_t> workSize,
                                             const CPUKernelInfo& info)>;

namespace detail {

inline constexpr std::string_view kCpuHeader = "parallelsdk2.cpu";

template <typename T>
struct BodyTraits : BodyTraits<decltype(&T::operator())> {};
template <typename R, typename... A>
struct BodyTraits<R (*)(A...)> {
  using Params = std::tuple<A...>;
};
template <typename R, typename... A>
struct BodyTraits<R(A...)> : BodyTraits<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct BodyTraits<R (C::*)(A...) const> : BodyTraits<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct BodyTraits<R (C::*)(A...)> : BodyTraits<R (*)(A...)> {};

// How one parameter type is taken from an argument.
template <typename P>
struct Param {
  static_assert(std::is_trivially_copyable_v<P>, "a record parameter must be trivially copyable");
  static constexpr std::size_t kind = 4;
  using Stored = P;
  static Stored take(const CPUArgument& a) {
    const auto& bytes = std::get<4>(a);
    P record{};
    if (bytes.size() == sizeof(P)) std::memcpy(&record, bytes.data(), sizeof(P));
    else std::memset(static_cast<void*>(&record), 0, sizeof(P));
    return record;
  }
  static const P& pass(const Stored& s) { return s; }
};
template <typename V, std::size_t K>
struct ViewParam {
  static constexpr std::size_t kind = K;
  using Stored = V;
  static Stored take(const CPUArgument& a) { return std::get<K>(a); }
  static const V& pass(const Stored& s) { return s; }
};
template <>
struct Param<common::TImageInfo<1, const unsigned char*>> : ViewParam<common::TImageInfo<1, const unsigned char*>, 0> {};
template <>
struct Param<common::TImageInfo<1, unsigned char*>> : ViewParam<common::TImageInfo<1, unsigned char*>, 1> {};
template <>
struct Param<common::TBufferInfo<const unsigned char*>> : ViewParam<common::TBufferInfo<const unsigned char*>, 2> {};
template <>
struct Param<common::TBufferInfo<unsigned char*>> : ViewParam<common::TBufferInfo<unsigned char*>, 3> {};
template <>
struct Param<float> : ViewParam<float, 5> {};
template <>
struct Param<std::int32_t> : ViewParam<std::int32_t, 6> {};
template <>
struct Param<std::vector<std::uint8_t>> {
  static constexpr std::size_t kind = 4;
  using Stored = const std::vector<std::uint8_t>*;
  static Stored take(const CPUArgument& a) { return &std::get<4>(a); }
  static const std::vector<std::uint8_t>& pass(Stored s) { return *s; }
};

// Walks the argument vector in parameter order.
class ArgumentCursor {
 public:
  explicit ArgumentCursor(const std::vector<CPUArgument>& args) : _it(args.begin()), _end(args.end()) {}

  template <typename P>
  bool take(std::optional<typename Param<P>::Stored>& out) {
    if (!diag::check(_it != _end, {kCpuHeader, "operator T", "it != end", "Invalid Parameter Count"})) return false;
    if (!diag::check(_it->index() == Param<P>::kind,
                     {kCpuHeader, "Argument", "it->index() == kind", "Invalid Parameter Type"})) {
      return false;
    }
    out.emplace(Param<P>::take(*_it));
    ++_it;
    return true;
  }

  bool assureEnd() const {
    const auto ignoredCount = _end - _it;
    return diag::check(ignoredCount == 0, {kCpuHeader, "assureEnd", "ignoredCount == 0", "Ignored Parameters"});
  }

 private:
  std::vector<CPUArgument>::const_iterator _it;
  std::vector<CPUArgument>::const_iterator _end;
};

template <typename Body, typename Params>
struct RowCaller;

template <typename Body, typename First, typename... Ps>
struct RowCaller<Body, std::tuple<First, Ps...>> {
  static_assert(std::is_same_v<std::decay_t<First>, Range>, "a kernel body takes its Range first");
  using Stored = std::tuple<std::optional<typename Param<std::decay_t<Ps>>::Stored>...>;

  static bool unpack(const std::vector<CPUArgument>& args, Stored& stored) {
    ArgumentCursor cursor(args);
    const bool taken = std::apply(
        [&](auto&... slot) { return (cursor.template take<std::decay_t<Ps>>(slot) && ...); }, stored);
    return taken && cursor.assureEnd();
  }

  static void call(const Body& body, const std::vector<CPUArgument>& args, int firstRow, int endRow,
                   std::pair<std::uint32_t, std::uint32_t> workSize, const CPUKernelInfo& info) {
    Stored stored;
    bool unpacked = false;
    const auto width = static_cast<std::int32_t>(workSize.second);
    for (int i = firstRow; i < endRow; ++i) {
      if ((i & 15) == 15 && info.abort != nullptr && info.abort->load(std::memory_order_relaxed)) return;
      if (!unpacked) {
        if (!unpack(args, stored)) {
          if (info.failed != nullptr) info.failed->store(true, std::memory_order_relaxed);
          return;
        }
        unpacked = true;
      }
      std::apply([&](const auto&... slot) { body(Range{i, 0, width}, Param<std::decay_t<Ps>>::pass(*slot)...); },
                 stored);
    }
  }
};

}  // namespace detail

// The argument kinds (CPUArgument alternative indices) a typed kernel body
// takes after its Range, in parameter order.
template <typename Body>
std::vector<std::uint8_t> kernelParameterKinds() {
  using Params = typename detail::BodyTraits<std::remove_cvref_t<Body>>::Params;
  return []<typename First, typename... Ps>(std::tuple<First, Ps...>*) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(detail::Param<std::decay_t<Ps>>::kind)...};
  }(static_cast<Params*>(nullptr));
}

// Wraps a typed kernel body (function pointer or callable) into the uniform
// CPU kernel function.
template <typename Body>
CPUKernelFunction makeCPUKernel(Body body) {
  using Params = typename detail::BodyTraits<std::remove_cvref_t<Body>>::Params;
  return [body = std::move(body)](const std::vector<CPUArgument>& args, int firstRow, int endRow,
                                  std::pair<std::uint32_t, std::uint32_t> workSize, const CPUKernelInfo& info) {
    detail::RowCaller<Body, Params>::call(body, args, firstRow, endRow, workSize, info);
  };
}

}  // namespace VT_PSDK_NS
