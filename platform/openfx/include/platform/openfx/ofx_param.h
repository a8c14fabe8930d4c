// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The parameter API: parameter types, their properties and the parameter
// suite (member order is the ABI). Values travel through the variadic
// get/set calls, one argument per dimension: int* / int for integer (1, 2
// or 3), boolean and choice parameters; double* / double for double (1, 2
// or 3), RGB (3) and RGBA (4) parameters; char** / const char* for string,
// custom and string-choice parameters (a got string stays valid until the
// parameter changes).

#include "platform/openfx/ofx_core.h"

extern "C" {
// Incomplete types: a plug-in can hold these pointers and hand them back but not look inside. Two
// separate structs let the compiler reject a parameter passed where a parameter set is wanted.
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
}

// Host and plug-in are separate binaries, each with its own copy of these strings, so compare them
// by content, not by address.
inline constexpr char kOfxParameterSuite[] = "OfxParameterSuite";
inline constexpr char kOfxTypeParameter[] = "OfxTypeParameter";
inline constexpr char kOfxTypeParameterInstance[] = "OfxTypeParameterInstance";

// Parameter types.
inline constexpr char kOfxParamTypeInteger[] = "OfxParamTypeInteger";
inline constexpr char kOfxParamTypeDouble[] = "OfxParamTypeDouble";
inline constexpr char kOfxParamTypeBoolean[] = "OfxParamTypeBoolean";
inline constexpr char kOfxParamTypeChoice[] = "OfxParamTypeChoice";
inline constexpr char kOfxParamTypeRGBA[] = "OfxParamTypeRGBA";
inline constexpr char kOfxParamTypeRGB[] = "OfxParamTypeRGB";
inline constexpr char kOfxParamTypeDouble2D[] = "OfxParamTypeDouble2D";
inline constexpr char kOfxParamTypeInteger2D[] = "OfxParamTypeInteger2D";
inline constexpr char kOfxParamTypeDouble3D[] = "OfxParamTypeDouble3D";
inline constexpr char kOfxParamTypeInteger3D[] = "OfxParamTypeInteger3D";
inline constexpr char kOfxParamTypeString[] = "OfxParamTypeString";
inline constexpr char kOfxParamTypeCustom[] = "OfxParamTypeCustom";
// Groups, pages and push buttons carry no value, which is why the list of get/set arguments above
// leaves them out.
inline constexpr char kOfxParamTypeGroup[] = "OfxParamTypeGroup";
inline constexpr char kOfxParamTypePage[] = "OfxParamTypePage";
inline constexpr char kOfxParamTypePushButton[] = "OfxParamTypePushButton";
inline constexpr char kOfxParamTypeStrChoice[] = "OfxParamTypeStrChoice";

// Host parameter capabilities.
inline constexpr char kOfxParamHostPropSupportsCustomAnimation[] = "OfxParamHostPropSupportsCustomAnimation";
inline constexpr char kOfxParamHostPropSupportsStringAnimation[] = "OfxParamHostPropSupportsStringAnimation";
inline constexpr char kOfxParamHostPropSupportsBooleanAnimation[] = "OfxParamHostPropSupportsBooleanAnimation";
inline constexpr char kOfxParamHostPropSupportsChoiceAnimation[] = "OfxParamHostPropSupportsChoiceAnimation";
inline constexpr char kOfxParamHostPropSupportsCustomInteract[] = "OfxParamHostPropSupportsCustomInteract";
inline constexpr char kOfxParamHostPropMaxParameters[] = "OfxParamHostPropMaxParameters";
inline constexpr char kOfxParamHostPropMaxPages[] = "OfxParamHostPropMaxPages";
// One property with two integers, rows at index 0 and columns at index 1.
inline constexpr char kOfxParamHostPropPageRowColumnCount[] = "OfxParamHostPropPageRowColumnCount";
inline constexpr char kOfxParamHostPropSupportsStrChoice[] = "OfxParamHostPropSupportsStrChoice";
inline constexpr char kOfxParamHostPropSupportsStrChoiceAnimation[] = "OfxParamHostPropSupportsStrChoiceAnimation";
inline constexpr char kOfxParamHostPropSupportsParametricAnimation[] = "OfxParamHostPropSupportsParametricAnimation";

// Set on a parameter set instance by a plug-in whose private data should be
// synced into its parameters (the host then calls sync private data).
inline constexpr char kOfxPropParamSetNeedsSyncing[] = "OfxPropParamSetNeedsSyncing";

// Parameter properties.
inline constexpr char kOfxParamPropType[] = "OfxParamPropType";
inline constexpr char kOfxParamPropScriptName[] = "OfxParamPropScriptName";
inline constexpr char kOfxParamPropHint[] = "OfxParamPropHint";
// The property's type and dimension follow the parameter: an RGBA default is four doubles at
// indices 0 to 3, a choice default one int.
inline constexpr char kOfxParamPropDefault[] = "OfxParamPropDefault";
inline constexpr char kOfxParamPropAnimates[] = "OfxParamPropAnimates";
inline constexpr char kOfxParamPropIsAnimating[] = "OfxParamPropIsAnimating";
inline constexpr char kOfxParamPropIsAutoKeying[] = "OfxParamPropIsAutoKeying";
// The spelling is part of the key. Properties are matched by text, so correcting it here would
// make the lookup miss.
inline constexpr char kOfxParamPropPersistant[] = "OfxParamPropPersistant";
inline constexpr char kOfxParamPropEvaluateOnChange[] = "OfxParamPropEvaluateOnChange";
inline constexpr char kOfxParamPropPluginMayWrite[] = "OfxParamPropPluginMayWrite";
inline constexpr char kOfxParamPropCacheInvalidation[] = "OfxParamPropCacheInvalidation";
inline constexpr char kOfxParamPropCanUndo[] = "OfxParamPropCanUndo";
inline constexpr char kOfxParamPropSecret[] = "OfxParamPropSecret";
inline constexpr char kOfxParamPropEnabled[] = "OfxParamPropEnabled";
inline constexpr char kOfxParamPropDataPtr[] = "OfxParamPropDataPtr";
inline constexpr char kOfxParamPropParent[] = "OfxParamPropParent";
inline constexpr char kOfxParamPropGroupOpen[] = "OfxParamPropGroupOpen";
// Multi-valued: index n holds the label of option n, and for a plain choice parameter that index
// is the int the get and set calls carry.
inline constexpr char kOfxParamPropChoiceOption[] = "OfxParamPropChoiceOption";
inline constexpr char kOfxParamPropChoiceOrder[] = "OfxParamPropChoiceOrder";
inline constexpr char kOfxParamPropChoiceEnum[] = "OfxParamPropChoiceEnum";
// Min and max limit the value itself, while the display pair below limits the range a slider
// shows. With max 1000 and display max 100, a value of 500 is still legal.
inline constexpr char kOfxParamPropMin[] = "OfxParamPropMin";
inline constexpr char kOfxParamPropMax[] = "OfxParamPropMax";
inline constexpr char kOfxParamPropDisplayMin[] = "OfxParamPropDisplayMin";
inline constexpr char kOfxParamPropDisplayMax[] = "OfxParamPropDisplayMax";
inline constexpr char kOfxParamPropIncrement[] = "OfxParamPropIncrement";
inline constexpr char kOfxParamPropDigits[] = "OfxParamPropDigits";
inline constexpr char kOfxParamPropDoubleType[] = "OfxParamPropDoubleType";
inline constexpr char kOfxParamPropPageChild[] = "OfxParamPropPageChild";
inline constexpr char kOfxParamPropDimensionLabel[] = "OfxParamPropDimensionLabel";
inline constexpr char kOfxParamPropDefaultCoordinateSystem[] = "OfxParamPropDefaultCoordinateSystem";
// A value for the default coordinate system property above, as is the next constant; neither is a
// property name.
inline constexpr char kOfxParamCoordinatesCanonical[] = "OfxParamCoordinatesCanonical";
inline constexpr char kOfxParamCoordinatesNormalised[] = "OfxParamCoordinatesNormalised";
inline constexpr char kOfxParamPropStringMode[] = "OfxParamPropStringMode";
inline constexpr char kOfxParamPropStringFilePathExists[] = "OfxParamPropStringFilePathExists";
// The constant's name and its text differ: the text has no "Interp". The text is what reaches the
// host, so keep it as it is.
inline constexpr char kOfxParamPropCustomInterpCallbackV1[] = "OfxParamPropCustomCallbackV1";
// From here to the rich text constant these are values for kOfxParamPropStringMode, not
// properties.
inline constexpr char kOfxParamStringIsSingleLine[] = "OfxParamStringIsSingleLine";
inline constexpr char kOfxParamStringIsMultiLine[] = "OfxParamStringIsMultiLine";
inline constexpr char kOfxParamStringIsFilePath[] = "OfxParamStringIsFilePath";
inline constexpr char kOfxParamStringIsDirectoryPath[] = "OfxParamStringIsDirectoryPath";
inline constexpr char kOfxParamStringIsLabel[] = "OfxParamStringIsLabel";
inline constexpr char kOfxParamStringIsRichTextFormat[] = "OfxParamStringIsRichTextFormat";
inline constexpr char kOfxParamDoubleTypePlain[] = "OfxParamDoubleTypePlain";
// This and the next two are values for kOfxParamPropCacheInvalidation. They say how much cached
// output a change spoils: the frames whose value changed, everything from there to the end, or
// everything.
inline constexpr char kOfxParamInvalidateValueChange[] = "OfxParamInvalidateValueChange";
inline constexpr char kOfxParamInvalidateValueChangeToEnd[] = "OfxParamInvalidateValueChangeToEnd";
inline constexpr char kOfxParamInvalidateAll[] = "OfxParamInvalidateAll";

extern "C" {

// Callers reach a function by its offset in this table. With 8-byte pointers paramGetValue sits at
// offset 32; a member inserted before it would move it to 40, and plug-ins already built would
// call the wrong function.
typedef struct OfxParameterSuiteV1 {
  // The name given here is the key that paramGetHandle later looks up, and the returned property
  // set is where the new parameter's label, default and limits are written.
  OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                           OfxPropertySetHandle* propertySet);
  OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                              OfxPropertySetHandle* propertySet);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
  // The compiler can't check the variadic arguments. An RGBA parameter needs four double pointers;
  // passing an int pointer would let the host write 8 bytes into a 4-byte variable.
  OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
  // Variadic values get only the default promotions: float becomes double and bool becomes int,
  // but an int is not turned into a double. For a double parameter pass 1.0, not 1.
  OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
  // Time is a named argument, so an integer frame number converts by itself; the values after it
  // do not.
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
  // Keys count from zero in time order: when paramGetNumKeys gives 3, nthKey runs from 0 to 2.
  OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
  // The sign of direction picks the search: negative for the key before time, zero for a key at
  // time, positive for the key after it.
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction, int* index);
  // Takes a time, not an index. Deleting renumbers later keys: of keys 0, 1 and 2, removing the
  // first makes the old key 1 the new key 0, so a loop by index should run downwards.
  OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
  // The destination comes first, and both handles have the same type, so swapped arguments compile
  // and overwrite the source. The offset shifts copied keys: a key at 10 with offset 5 lands at
  // 15.
  OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                         const OfxRangeD* frameRange);
  // Opens a group of changes that the host can undo as one step under this name; pair it with
  // paramEditEnd on the same set, on early returns too.
  OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

}  // extern "C"
