// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The installer's and the uninstaller's program (the latter built with
// VT_UNINSTALLER).
#include "installer/startup.h"

int main(int argc, char** argv) { return installer::InstallerMain(argc, argv); }
