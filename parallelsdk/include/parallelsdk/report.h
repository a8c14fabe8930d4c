// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The one place where the compute SDK reports a failed check.
//
// Programming errors (an unknown kernel name, a wrong argument list, an
// expired argument) carry a fixed text and the SDK source they belong to
// ("parallelsdk2.base", "parallelsdk2.cpu", "cpu", "metal"). In debug builds
// they stop the process with that message on stderr. In release builds the
// same checks stay on: the text is recorded here, nothing is printed, and the
// caller fails its operation (a kernel run then returns false) instead of
// taking the host process down. Refusals of bad geometry are recorded the
// same way but never stop the process. Nothing here throws.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::diag {

enum class Severity { assertion, refusal };

struct Failure {
  std::string_view source;     // SDK source name
  std::string_view function;   // function that checks
  std::string_view condition;  // the condition that failed
  std::string_view text;       // the system's fixed text
  Severity severity = Severity::assertion;
};

// "<source>: <function>: Assertion `<condition>' failed: <text>".
std::string formatFailure(const Failure& failure);

// Reports a failed check. Stops the process for an assertion in debug builds.
void report(const Failure& failure) noexcept;

// Returns ok; reports failure when ok is false.
inline bool check(bool ok, const Failure& failure) noexcept {
  if (!ok) report(failure);
  return ok;
}

// The messages recorded since the last clear, oldest first (at most 64 kept).
std::vector<std::string> reportedFailures();
void clearReportedFailures();

}  // namespace VT_PSDK_NS::diag
