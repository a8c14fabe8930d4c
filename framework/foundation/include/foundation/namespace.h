// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// One build of the framework per deliverable family. The build system defines
// exactly one of VT_PREFIX_MWV, VT_PREFIX_BVV, VT_PREFIX_QFV (the plug-ins)
// or VT_PREFIX_INST (the installer, built without prefix).
//
//   VT_NS             the framework namespace (mwv_vt, bvv_vt, qfv_vt; empty
//                     for the installer, so VT_NS::util is ::util)
//   VT_PLUGINROOT_NS  the plug-in root namespace (mwv_pluginroot, ...)
//   VT_PSDK_NS        the compute SDK namespace (mwv_parallelsdk, ...)
//
// Framework sources open their namespace with VT_NAMESPACE_BEGIN and close it
// with VT_NAMESPACE_END.

#if defined(VT_PREFIX_MWV)
#define VT_NS mwv_vt
#define VT_PLUGINROOT_NS mwv_pluginroot
#define VT_PSDK_NS mwv_parallelsdk
#define VT_PREFIX_TEXT "mwv"
#define VT_PLUGIN_BUILD 1
#elif defined(VT_PREFIX_BVV)
#define VT_NS bvv_vt
#define VT_PLUGINROOT_NS bvv_pluginroot
#define VT_PSDK_NS bvv_parallelsdk
#define VT_PREFIX_TEXT "bvv"
#define VT_PLUGIN_BUILD 1
#elif defined(VT_PREFIX_QFV)
#define VT_NS qfv_vt
#define VT_PLUGINROOT_NS qfv_pluginroot
#define VT_PSDK_NS qfv_parallelsdk
#define VT_PREFIX_TEXT "qfv"
#define VT_PLUGIN_BUILD 1
#elif defined(VT_PREFIX_INST)
#define VT_NS
#define VT_PREFIX_TEXT ""
#define VT_INSTALLER_BUILD 1
#else
#error "No framework prefix: define one of VT_PREFIX_MWV, VT_PREFIX_BVV, VT_PREFIX_QFV, VT_PREFIX_INST"
#endif

#if defined(VT_INSTALLER_BUILD)
#define VT_NAMESPACE_BEGIN
#define VT_NAMESPACE_END
#else
#define VT_NAMESPACE_BEGIN namespace VT_NS {
#define VT_NAMESPACE_END }
#define VT_PLUGINROOT_NAMESPACE_BEGIN namespace VT_PLUGINROOT_NS {
#define VT_PLUGINROOT_NAMESPACE_END }
#endif
