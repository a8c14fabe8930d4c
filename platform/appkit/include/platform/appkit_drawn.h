// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Alerts and panels as windows of our own, drawn through the graphics layer
// and run modally on the current backend: what a backend that shows real
// windows answers panel and alert requests with.
//
// The alert: the window of alert_panel.h (the one its headless snapshot
// shows), run by AlertPanel::run.
//
// The panel: the folder it shows, its entries (".." first, then folders,
// then the files with an allowed extension; hidden entries left out),
// Cancel and the default button, and for saving the name typed. A click
// selects an entry, a double click or Return opens a folder and chooses a
// file; Up and Down move the selection; Escape cancels. Choosing a folder
// answers the selected folder, else the folder shown. A run that ends
// without an answer is cancelled.
//
// The pop-up menu: a window per open level (the root with its top left at
// the request's location, each sub-menu beside its row), kept on the
// screen. The pointer highlights the enabled item under it and opens its
// sub-menu; a release on an enabled item chooses it, except the release of
// the press that opened the menu before the pointer moved. Up and Down
// move the highlight, Right and Return open a sub-menu, Left closes one,
// Return, Enter and Space choose. Escape, a press outside every level, a
// close box, or a run with no events left (the display went away) choose
// nothing. The menu reads the backend's events itself, as a tracking loop.

#include <filesystem>
#include <optional>

#include "platform/appkit.h"

namespace vtplatform::appkit {

int RunDrawnAlert(AlertRequest const& alert);
std::optional<std::filesystem::path> RunDrawnPanel(PanelRequest const& panel);
MenuChoice RunDrawnMenu(MenuRequest const& menu);

}  // namespace vtplatform::appkit
