// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Fontconfig keeps its patterns behind offset-encoded pointers, which the
// leak checker cannot follow; the font set-up stays reachable for the whole
// process, so its blocks are not reported as leaks.

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
