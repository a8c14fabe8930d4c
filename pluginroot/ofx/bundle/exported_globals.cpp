// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Globals every plug-in bundle of the suite exports. Compiled into the
// bundle itself so that its export list can name them.
extern "C" {
// Set by no code of the suite; kept for the hosts that look for it.
__attribute__((visibility("default"))) bool gIsPhotoshop = false;
// Display scale factors, read by the widget toolkit's drop-down list.
__attribute__((visibility("default"))) float gXScale = 1.0f;
__attribute__((visibility("default"))) float gYScale = 1.0f;
}
