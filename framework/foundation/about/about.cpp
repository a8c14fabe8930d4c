// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/about.h"

// VT_ABOUT_OFX or VT_ABOUT_AE selects the deliverable; the prefix selects
// the product.

namespace {

// Gives the product's name, version and code base as constants chosen at compile time. One prefix
// macro selects kIdentity and one deliverable macro selects kCodeBase; if either choice is
// missing, the build stops with an error. The About methods only return these or fixed numbers, so
// they can be called in any order.
struct Identity {
  const wchar_t* name;
  int build;
  int major;
};

#if defined(VT_PREFIX_MWV)
constexpr Identity kIdentity{L"Mosswick Video Plugin", 3071, 3};
#elif defined(VT_PREFIX_BVV)
constexpr Identity kIdentity{L"Brevane Video Plugin", 5071, 5};
#elif defined(VT_PREFIX_QFV)
constexpr Identity kIdentity{L"Quenfold Video Plugin", 6071, 6};
#else
#error "product identity exists for the plug-in builds only"
#endif

#if defined(VT_ABOUT_OFX)
constexpr char kCodeBase = 'V';
#elif defined(VT_ABOUT_AE)
constexpr char kCodeBase = 'P';
#else
#error "define VT_ABOUT_OFX or VT_ABOUT_AE"
#endif

}  // namespace

VT_NAMESPACE_BEGIN

std::wstring About::VtProductName() { return kIdentity.name; }
std::wstring About::ProductEditionName() { return kIdentity.name; }
int About::ProductBuildNumber() { return kIdentity.build; }
int About::ProductVersionMajor() { return kIdentity.major; }
// The parts below the major number are the same for each product: 3.0.7 for one, 5.0.7 for
// another.
int About::ProductVersionMinor() { return 0; }
int About::ProductVersionBug() { return 7; }
int About::ProductVersionBuild() { return 1; }
// The count comes first, then the character, giving a string of one letter.
std::wstring About::CodeBaseProduct() { return std::wstring(1, static_cast<wchar_t>(kCodeBase)); }
std::string About::CodeBaseProductA() { return std::string(1, kCodeBase); }
int About::CodeBaseNumber() { return 153; }

VT_NAMESPACE_END
