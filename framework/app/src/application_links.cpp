// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/application_links.h"

// Keeps one table of links, built on first use.
VT_NAMESPACE_BEGIN

CApplicationLinks& ApplicationLinks() {
  static CApplicationLinks links;
  return links;
}

VT_NAMESPACE_END
