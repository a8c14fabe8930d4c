// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The user-interface strings of the application shell: each a named pointer
// to a wide-string literal, read when a table or dialog is built.

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace TRANSLATOR {

extern const wchar_t* _WindowWidth;
extern const wchar_t* _WindowHeight;
extern const wchar_t* _WindowMaximized;
extern const wchar_t* _CollapsedGroups;
extern const wchar_t* _ColorTheme;
extern const wchar_t* _Black;
extern const wchar_t* _Silver;
extern const wchar_t* _Brightness;
extern const wchar_t* _BackgroundColor;
extern const wchar_t* _MainPreviewBackgroundColor;
extern const wchar_t* _Thumbnail;
extern const wchar_t* _ThumbnailBackgroundColor;
extern const wchar_t* _MatchBackgroundWithMaskColor;
extern const wchar_t* _OpenPreviewAt100;
extern const wchar_t* _UseImageColorProfile;
extern const wchar_t* _ThreadCount;
extern const wchar_t* _Auto;
extern const wchar_t* _PreviewMode;
extern const wchar_t* _PreviewSplitView;
extern const wchar_t* _AutoExpandPreview;
extern const wchar_t* _AutoExpandMaskPreview;
extern const wchar_t* _DataCollectionAccepted;
extern const wchar_t* _AskAboutDataCollection;
extern const wchar_t* _UseGPU;
extern const wchar_t* _Language;
extern const wchar_t* _Preferences;
extern const wchar_t* _DataCollection;
extern const wchar_t* _Please_help_us_improve_your_experience_with_our_products;
extern const wchar_t* _SystemInfo;
extern const wchar_t* _Copy_to_Clipboard;
extern const wchar_t* _MSG_Error;
extern const wchar_t* _MSG_Warning;
extern const wchar_t* _MSG_Info;
extern const wchar_t* _Error;
extern const wchar_t* _Warning;
extern const wchar_t* _Info;
extern const wchar_t* _Close;
extern const wchar_t* _Yes;
extern const wchar_t* _No;
extern const wchar_t* _CheckforUpdates;
extern const wchar_t* _Check_for_Updates;
extern const wchar_t* _LicenseAgreement;
extern const wchar_t* _Open_License_Agreement;
extern const wchar_t* _Open_Preferences;
extern const wchar_t* _Reset;
extern const wchar_t* _Interface_;
extern const wchar_t* _SelectTheme;
extern const wchar_t* _By_checking_this_box_I_agree_to_the_privacy_policy;
extern const wchar_t* _build;
// Two lines separated by a carriage return.
extern const wchar_t* _RightsNotice;
// "About Mosswick", "About Brevane" or "About Quenfold" by product.
extern const wchar_t* _AboutBrevane;

}  // namespace TRANSLATOR
VT_NAMESPACE_END
