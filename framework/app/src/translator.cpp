// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/translator.h"

// Holds the interface texts in English as global pointers to wide strings, which other code reads
// directly. The pointers are not const, so a text can be replaced by pointing at another string,
// but the literals' characters must not be written to. The product name in the About text is
// chosen at compile time.
VT_NAMESPACE_BEGIN
namespace TRANSLATOR {

const wchar_t* _WindowWidth = L"Window Width";
const wchar_t* _WindowHeight = L"Window Height";
const wchar_t* _WindowMaximized = L"Window Maximized";
const wchar_t* _CollapsedGroups = L"Collapsed Groups";
const wchar_t* _ColorTheme = L"Color Theme";
const wchar_t* _Black = L"Black";
const wchar_t* _Silver = L"Silver";
const wchar_t* _Brightness = L"Brightness";
const wchar_t* _BackgroundColor = L"Background Color";
const wchar_t* _MainPreviewBackgroundColor = L"Main Preview Background Color";
const wchar_t* _Thumbnail = L"Thumbnail";
const wchar_t* _ThumbnailBackgroundColor = L"Thumbnail Background Color";
const wchar_t* _MatchBackgroundWithMaskColor = L"Match Background with Mask Color";
// The percent sign is literal, so this text must not be used as a printf format.
const wchar_t* _OpenPreviewAt100 = L"Open preview at 100%";
const wchar_t* _UseImageColorProfile = L"Use Image Color Profile";
const wchar_t* _ThreadCount = L"Thread Count";
const wchar_t* _Auto = L"Auto";
const wchar_t* _PreviewMode = L"Preview Mode";
const wchar_t* _PreviewSplitView = L"Preview Split View";
const wchar_t* _AutoExpandPreview = L"Auto Expand Preview";
const wchar_t* _AutoExpandMaskPreview = L"Auto Expand Mask Preview";
const wchar_t* _DataCollectionAccepted = L"Data Collection Accepted";
const wchar_t* _AskAboutDataCollection = L"Ask about Data Collection";
const wchar_t* _UseGPU = L"Use GPU";
const wchar_t* _Language = L"Language";
const wchar_t* _Preferences = L"Preferences";
const wchar_t* _DataCollection = L"Data Collection";
// ShellServices::GetText returns this for DataSharingRequest. The name does not match the wording,
// so go by the string.
const wchar_t* _Please_help_us_improve_your_experience_with_our_products =
    L"Help us improve your experience by allowing automatic sharing of anonymous diagnostic and usage data.";
const wchar_t* _SystemInfo = L"System Info";
const wchar_t* _Copy_to_Clipboard = L"Copy to Clipboard";
// These three end in a colon and a space so that a message can follow directly; the plain forms
// below stand alone.
const wchar_t* _MSG_Error = L"Error: ";
const wchar_t* _MSG_Warning = L"Warning: ";
const wchar_t* _MSG_Info = L"Info: ";
const wchar_t* _Error = L"Error";
const wchar_t* _Warning = L"Warning";
const wchar_t* _Info = L"Info";
const wchar_t* _Close = L"Close";
const wchar_t* _Yes = L"Yes";
const wchar_t* _No = L"No";
// Two names carry the same text here, so a change of wording has to be made in both.
const wchar_t* _CheckforUpdates = L"Check for Updates";
const wchar_t* _Check_for_Updates = L"Check for Updates";
const wchar_t* _LicenseAgreement = L"License Agreement";
const wchar_t* _Open_License_Agreement = L"Open License Agreement";
const wchar_t* _Open_Preferences = L"Open Preferences";
const wchar_t* _Reset = L"Reset";
const wchar_t* _Interface_ = L"Interface";
const wchar_t* _SelectTheme = L"Select Theme";
const wchar_t* _By_checking_this_box_I_agree_to_the_privacy_policy =
    L"By checking this box, I agree to the privacy policy.";
// The bracket is left open: the code that uses this has to add the build number and the closing
// bracket.
const wchar_t* _build = L" (build ";
const wchar_t* _RightsNotice = L"\u00A9 2026 Vantrel\rAll rights reserved.";
#if defined(VT_PREFIX_BVV)
// The variable has the same name in all three branches, so code that uses it needs no condition of
// its own.
const wchar_t* _AboutBrevane = L"About Brevane";
#elif defined(VT_PREFIX_QFV)
const wchar_t* _AboutBrevane = L"About Quenfold";
#else
const wchar_t* _AboutBrevane = L"About Mosswick";
#endif

}  // namespace TRANSLATOR
VT_NAMESPACE_END
