// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/tracer.h"

#include <cstdio>

#include "foundation/strings.h"

// Prints trace text and scope timings to standard output when VT_INSTALLER_BUILD is defined, and
// otherwise discards them in sink. Wide text is converted to narrow first, and _debugMode switches
// the output at run time. A Profiler takes the time when it is made and prints its label and age
// when destroyed.
VT_NAMESPACE_BEGIN
namespace helper {

std::atomic<bool> Tracer::_debugMode{true};

namespace {

// Render paths trace per frame: the plug-in sink must do no I/O at all.
void sink([[maybe_unused]] std::string const& text) {
#if defined(VT_INSTALLER_BUILD)
  if (Tracer::_debugMode.load(std::memory_order_relaxed)) {
    std::fwrite(text.data(), 1, text.size(), stdout);  // write errors are ignored
  }
#endif
}

}  // namespace

void Tracer::print(std::string const& text) { sink(text); }
void Tracer::print(std::wstring const& text) { sink(util::WSTR2STR(text)); }
void Tracer::println(std::string const& text) { sink(text + "\n"); }
void Tracer::println(std::wstring const& text) { sink(util::WSTR2STR(text + L"\n")); }

Profiler::Profiler(std::string label) : _label(std::move(label)), _start(std::chrono::steady_clock::now()) {}

Profiler::~Profiler() {
  // Read before any printing, so the output's own cost is not measured.
  const auto now = std::chrono::steady_clock::now();
  Tracer::print(_label);
  Tracer::println("{} ms", ElapsedMilliseconds(now - _start));
}

int Profiler::ElapsedMilliseconds(std::chrono::steady_clock::duration elapsed) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  // Truncates: 1,999,999 ns gives 1.
  return static_cast<int>(ns / 1000000);
}

}  // namespace helper
VT_NAMESPACE_END
