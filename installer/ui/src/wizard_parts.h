// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The pieces both wizards and the waiting dialog are built from: stacks
// with groups of their own, fixed-size labels and buttons, the page frame
// with its navigator, the licence page and the summary page.

#include <map>
#include <memory>
#include <string>

#include "toolkit/ux2_installer.h"

namespace installer::wizard {

// The navigator's version label of this build (kind.cpp).
const wchar_t* VersionLabel();

// A stack in `in` with a new untitled group of its own.
ux2::Stack& ownGroupStack(ux2::Panel& in, ux2::Direction direction);
void fixSize(ux2::Control& c, float width, float height);
// A label with the text as caption and tool tip, in `font`.
ux2::Label& label(ux2::Panel& in, const wchar_t* text, int font);
// A horizontal row in `in` with the label centred between expanding gaps.
ux2::Label& centredLabel(ux2::Panel& in, const wchar_t* text, int font, float width, float height);
ux2::Button& button(ux2::Panel& in, const wchar_t* caption, float width, float height);
// The text's width in `font`.
float textWidth(ux2::Label& label, const wchar_t* text, int font);

// A page: its panel (id 100 + page) in `container`, the navigator marking
// `page` with the action entry's name ("Install" or "Uninstall"), and the
// content column under the header label.
struct Page {
  std::shared_ptr<ux2::Panel> panel;
  ux2::Stack* column = nullptr;
  ux2::Label* header = nullptr;
};
Page pageFrame(ux2::Panel& container, int page, const wchar_t* header, const wchar_t* actionEntry, float gapUnderHeader);

// The licence page's body: the licence text of the bundle's resources.
void licenceBody(Page& page);

struct Summary {
  std::map<int, std::weak_ptr<ux2::Label>> labels;
  std::weak_ptr<ux2::StaticBox> picture;
  std::weak_ptr<ux2::Button> details;
};
// The summary page's body (the header label becomes label 0); the Details
// button runs `onDetails`.
Summary summaryBody(Page& page, float firstLineWidth, std::function<void()> onDetails);
// Shows the three texts and the picture of a run's outcome.
void showSummary(Summary const& s, bool success, const wchar_t* const (&successTexts)[3],
                 const wchar_t* const (&failureTexts)[3]);

// Shows only `page`'s panel: the container's shown ids, each panel's flags
// and their controls.
void showPage(ux2::Stack& container, std::map<int, std::shared_ptr<ux2::Panel>> const& pages, int page);

// The caption of a button (and its tool tip).
void setCaption(std::weak_ptr<ux2::Button> const& button, const wchar_t* caption);
void setEnabled(std::weak_ptr<ux2::Button> const& button, bool enabled);

}  // namespace installer::wizard
