// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// One product's container application; VT_FCPX_NOTICE is its notice.
#include "fcpxapp/container_app.h"

int main(int argc, char** argv) { return fcpxapp::ContainerAppMain(VT_FCPX_NOTICE, argc, argv); }
