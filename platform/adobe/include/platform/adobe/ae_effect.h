// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The Adobe effect interface as the adapter and our Adobe host use it:
// commands, in/out data, parameter definitions, layers and worlds, suites
// by name and version, error codes and pixel-format codes. Only what the
// adapter calls is declared; both sides compile these records, so their
// layout is ours.

#include <cstdint>

extern "C" {

using A_long = std::int32_t;
using A_u_long = std::uint32_t;
using A_char = char;
using A_Boolean = std::uint8_t;
using A_Err = std::int32_t;
using PF_Err = std::int32_t;
using PF_Fixed = std::int32_t;
using PF_ParamIndex = std::int32_t;
using PF_ParamType = std::int32_t;
using PF_PixelFormat = std::int32_t;
using PF_Handle = void**;
using PF_ProgPtr = void*;
using AEGP_PluginID = std::int32_t;

// Characters without the terminating null: PF_ParamDef::name adds one, so 31 characters fit its 32
// bytes.
inline constexpr int PF_MAX_EFFECT_PARAM_NAME_LEN = 31;
inline constexpr int PF_MAX_EFFECT_MSG_LEN = 255;

// The command decides what the entry point's untyped `extra` points to: PF_UserChangedParamExtra
// for USER_CHANGED_PARAM, PF_PreRenderExtra for SMART_PRE_RENDER, PF_SmartRenderExtra for both
// smart render commands. The values have gaps (14 is followed by 23), so they cannot index a dense
// table.
enum PF_Cmd : std::int32_t {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_UNUSED_0 = 2,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_RESETUP = 6,
  PF_Cmd_SEQUENCE_FLATTEN = 7,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
  PF_Cmd_USER_CHANGED_PARAM = 13,
  PF_Cmd_UPDATE_PARAMS_UI = 14,
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24,
  PF_Cmd_SMART_RENDER_GPU = 31,
  PF_Cmd_GPU_DEVICE_SETUP = 32,
};

enum : PF_Err {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_MISSING_SUITE = 13,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_BAD_CALLBACK_PARAM = 516,
};

// Output flags.
enum : std::int32_t {
  PF_OutFlag_KEEP_RESOURCE_OPEN = 0x1,
  PF_OutFlag_WIDE_TIME_INPUT = 0x2,
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x100,
  PF_OutFlag_I_DO_DIALOG = 0x20,
  PF_OutFlag_USE_OUTPUT_EXTENT = 0x40,
  PF_OutFlag_REFRESH_UI = 0x20000,
  PF_OutFlag_FORCE_RERENDER = 0x400000,
  PF_OutFlag_DEEP_COLOR_AWARE = 0x2000000,
  PF_OutFlag_SEND_UPDATE_PARAMS_UI = 0x4000000,
};
// These bits belong in out_flags2, not out_flags, and the compiler cannot tell the two apart:
// 0x20000 is AUTOMATIC_WIDE_TIME_INPUT here but REFRESH_UI in the first set.
enum : std::int32_t {
  PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 0x8,
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000,
  PF_OutFlag2_AUTOMATIC_WIDE_TIME_INPUT = 0x20000,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x8000000,
};

// Parameter types, flags and UI flags.
enum : PF_ParamType {
  PF_Param_LAYER = 0,
  PF_Param_SLIDER = 1,
  PF_Param_FIX_SLIDER = 2,
  PF_Param_CHECKBOX = 4,
  PF_Param_POPUP = 7,
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
  PF_Param_BUTTON = 15,
};
// Bits of PF_ParamDef::flags; those of the next enum go into ui_flags, where 0x20 means disabled
// instead of collapsed.
enum : std::int32_t {
  PF_ParamFlag_CANNOT_TIME_VARY = 0x2,
  PF_ParamFlag_COLLAPSE_TWIRLY = 0x20,
  PF_ParamFlag_SUPERVISE = 0x40,
  // The same bit as PF_ParamFlag_COLLAPSE_TWIRLY, so a test for one also finds the other.
  PF_ParamFlag_START_COLLAPSED = 0x20,
};
enum : std::int32_t {
  PF_PUI_STD_CONTROL_ONLY = 0x4,
  PF_PUI_DISABLED = 0x20,
  PF_PUI_INVISIBLE = 0x200,
};
enum : std::int32_t {
  // Set in a parameter's change_flags to tell the host that the effect wrote a new value into it.
  PF_ChangeFlag_CHANGED_VALUE = 0x1,
};
inline constexpr std::int32_t PF_ValueDisplayFlag_PERCENT = 1;

// Pixel formats: After Effects worlds and Premiere Pro frames.
enum : PF_PixelFormat {
  PF_PixelFormat_ARGB32 = 0x62677261,
  PF_PixelFormat_ARGB64 = 0x36316561,
  PF_PixelFormat_ARGB128 = 0x32336561,
  // Equal to PrPixelFormat_GPU_BGRA_4444_32f in pr_gpu.h, so a comparison with either name accepts
  // the same frames.
  PF_PixelFormat_GPU_BGRA128 = 0x41444340,
  PrPixelFormat_BGRA_4444_8u = 0x61726762,
  PrPixelFormat_BGRA_4444_32f = 0x61724742,
  PrPixelFormat_VUYA_4444_8u = 0x61797576,
  PrPixelFormat_VUYA_4444_32f = 0x61795556,
};

// Compared with PF_InData::appl_id. Premiere Pro and Media Encoder share this value, so telling
// them apart takes the code from GetAppInfo, which the three constants below are for.
inline constexpr A_long kAppIdPremiere = 0x50724D72;        // 'PrMr': Premiere Pro and Media Encoder
inline constexpr A_long kAppInfoMediaEncoder = 0x414D4520;  // 'AME '
inline constexpr A_long kAppInfoAfterEffects = 0x46585443;  // 'FXTC'
inline constexpr A_long kAppInfoPremiere = 0x5050726F;      // 'PPro'

struct PF_LRect {
  A_long left = 0, top = 0, right = 0, bottom = 0;
};
// A factor num / den: 1/2 is half resolution, and the default 1/1 is full. Since num is signed and
// den unsigned, plain integer arithmetic on the two is done unsigned; convert first.
struct PF_RationalScale {
  A_long num = 1;
  A_u_long den = 1;
};

// A layer or world: pixels, geometry and the pixel format of the host's
// pixel-format query.
struct PF_LayerDef {
  void* reserved0 = nullptr;
  A_long width = 0;
  A_long height = 0;
  A_long rowbytes = 0;  // negative: rows stored upwards from data
  // Row y starts y * rowbytes bytes from here, with the sign kept: at rowbytes -64, row 2 lies 128
  // bytes before data. Step by rowbytes and not by width times pixel size, as rows may be padded.
  void* data = nullptr;
  PF_PixelFormat pixel_format = 0;
  PF_LRect extent_hint{};
};
using PF_EffectWorld = PF_LayerDef;

// Parameter value records.
struct PF_SliderDef {
  A_long value, valid_min, valid_max, slider_min, slider_max, dephault;
  A_char value_str[32];
  A_char value_desc[32];
};
// PF_Fixed holds 16.16 fixed point: 1.0 is 65536 and 50.5 is 3309568. The range limits and the
// default use the same scale as the value.
struct PF_FixedSliderDef {
  PF_Fixed value, valid_min, valid_max, slider_min, slider_max, dephault;
  std::int16_t precision;
  std::int16_t display_flags;
};
struct PF_CheckBoxDef {
  A_long value;
  A_long dephault;
  // Only the pointer is stored, so the text must outlive the host's use of the record; a string
  // literal does.
  const A_char* u_name;  // text beside the box
};
// Choices count from 1: with u_names "A|B|C", num_choices is 3 and value 2 means B. The count must
// agree with the number of joined names.
struct PF_PopupDef {
  A_long value;
  std::int16_t num_choices;
  std::int16_t dephault;
  const A_char* u_names;  // choices joined by "|"
};
struct PF_ButtonDef {
  A_long value;
  const A_char* u_name;  // caption on the button
};

// PF_ParamDef::param_type says which member is in use; read no other. PF_LayerDef has default
// member values, which delete the union's default constructor, so a variable of this type needs
// braces.
union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_SliderDef sd;
  PF_FixedSliderDef fd;
  PF_CheckBoxDef bd;
  PF_PopupDef pd;
  PF_ButtonDef button_d;
};

// Index 0 of a parameter list is the input layer. Premiere's GPU GetParam leaves that layer out,
// so index 3 here is index 2 there.
struct PF_ParamDef {
  A_long uu_id = 0;
  A_long ui_flags = 0;
  PF_ParamType param_type = 0;
  A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1] = {};
  A_long flags = 0;
  A_long change_flags = 0;
  // The braces initialize the first member, ld. The slider record is larger than the layer record,
  // so its tail is not sure to be zero; fill every field of the member chosen by param_type.
  PF_ParamDefUnion u{};
};
using PF_ParamList = PF_ParamDef**;

// The host's callbacks into its own services.
struct PF_InData;
// The five handle functions have the same signatures as those of PF_HandleSuite1, so calling code
// can work with either table. A handle's memory is reached through the lock call, and its unlock
// and dispose belong to the same host.
struct PF_UtilCallbacks {
  PF_Handle (*host_new_handle)(std::uint64_t size);
  void* (*host_lock_handle)(PF_Handle h);
  void (*host_unlock_handle)(PF_Handle h);
  void (*host_dispose_handle)(PF_Handle h);
  std::uint64_t (*host_get_handle_size)(PF_Handle h);
  // Takes no buffer length: the caller must make sure that the formatted text and its null fit,
  // for example in the 256 bytes of return_msg.
  A_long (*sprintf)(A_char* buffer, const A_char* format, ...);
};
struct PF_InteractCallbacks {
  // Fills the caller's record with the parameter's value at time / scale seconds: time 50 at scale
  // 25 is second 2. Each successful checkout is paired with a checkin_param of the same record.
  PF_Err (*checkout_param)(PF_ProgPtr ref, PF_ParamIndex index, A_long time, A_long step, A_u_long scale,
                           PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def);
};

// The suite broker: suites by name and version; a missing suite leaves the
// pointer null and returns an error.
struct SPBasicSuite {
  A_Err (*AcquireSuite)(const char* name, std::int32_t version, const void** suite);
  A_Err (*ReleaseSuite)(const char* name, std::int32_t version);
};

struct PF_InData {
  PF_InteractCallbacks inter{};
  PF_UtilCallbacks* utils = nullptr;
  PF_ProgPtr effect_ref = nullptr;
  A_long appl_id = 0;
  A_long num_params = 0;
  A_long current_time = 0;
  A_long time_step = 0;
  A_long total_time = 0;
  A_long local_time_step = 0;
  // Units per second for the time fields above; the default 1 keeps a division by it defined.
  A_u_long time_scale = 1;
  PF_RationalScale downsample_x{};
  PF_RationalScale downsample_y{};
  PF_Handle global_data = nullptr;
  PF_Handle sequence_data = nullptr;
  PF_Handle frame_data = nullptr;
  // Null until the host sets it, so test it before asking for a suite.
  const SPBasicSuite* pica_basicP = nullptr;
};

struct PF_OutData {
  A_u_long my_version = 0;
  // Includes the input layer: an effect that adds three parameters reports 4.
  A_long num_params = 0;
  A_long out_flags = 0;
  A_long out_flags2 = 0;
  PF_Handle global_data = nullptr;
  PF_Handle sequence_data = nullptr;
  A_long flat_sdata_size = 0;
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1] = {};
};

struct PF_UserChangedParamExtra {
  PF_ParamIndex param_index;
};

// Smart render.
struct PF_RenderRequest {
  PF_LRect rect;
  A_long field;
  A_long channel_mask;
  A_Boolean preserve_rgb_of_zero_alpha;
};
struct PF_CheckoutResult {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
};
struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  std::int16_t bitdepth;
  A_long device_index;
};
// pre_render_data comes back in PF_SmartRenderInput during a later command, so it must not point
// into the pre-render call's stack. The host frees it through the function beside it, which has to
// cast the pointer back to the type that was allocated.
struct PF_PreRenderOutput {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  A_long flags;  // 0x2: a GPU render is possible
  void* pre_render_data;
  void (*delete_pre_render_data_func)(void*);
};
inline constexpr A_long PF_RenderOutputFlag_GPU_RENDER_POSSIBLE = 0x2;
struct PF_PreRenderCallbacks {
  // checkout_id is the caller's own number, separate from the parameter index, and names this
  // checkout again in checkout_layer_pixels. One layer taken at two times therefore needs two ids.
  PF_Err (*checkout_layer)(PF_ProgPtr ref, PF_ParamIndex index, A_long checkout_id, const PF_RenderRequest* req,
                           A_long time, A_long step, A_u_long scale, PF_CheckoutResult* result);
};
struct PF_PreRenderExtra {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
};
struct PF_SmartRenderInput {
  void* pre_render_data;
  A_long device_index;
};
struct PF_SmartRenderCallbacks {
  // The world stays the host's; its pixels may be used until checkin_layer_pixels is called with
  // the same id.
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr ref, A_long checkout_id, PF_EffectWorld** pixels);
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr ref, A_long checkout_id);
  PF_Err (*checkout_output)(PF_ProgPtr ref, PF_EffectWorld** output);
};
struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
};

// Registration.
struct PF_PluginInfo {
  const A_char* name;
  // Identifies the effect in saved projects, unlike the display name, so changing it cuts existing
  // projects off from the effect.
  const A_char* match_name;
  const A_char* category;
  const A_char* entry_point;
  A_long kind;
  A_long api_version_major;
  A_long api_version_minor;
  A_long reserved_info;
  const A_char* support_url;
};
using PF_PluginDataCB2 = PF_Err (*)(void* host, const PF_PluginInfo* info);
inline constexpr A_long PF_Kind_Effect = 0x65464B54;  // 'eFKT'

using PF_EffectMainFn = PF_Err (*)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                                   PF_LayerDef* output, void* extra);
using PF_PluginDataEntryFn = PF_Err (*)(void* host, PF_PluginDataCB2 callback, void*, void*);

// Suites, by name and version.
#define kPFHandleSuite "PF Handle Suite"
#define kPFWorldSuite "PF World Suite"
#define kPFPixelFormatSuite "PF Pixel Format Suite"
#define kPFCacheOnLoadSuite "PF Cache On Load Suite"
#define kPFAppSuite "PF AE App Suite"
#define kPFEffectUISuite "PF Effect UI Suite"
#define kPFEffectSequenceDataSuite "PF Effect Sequence Data Suite"
#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kAEGPUtilitySuite "AEGP Utility Suite"
#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPDynamicStreamSuite "AEGP Dynamic Stream Suite"
#define kMediaCoreAppInfoSuite "MediaCore App Info Suite"

// Each version belongs to the suite name above and to the struct below whose name ends in the same
// number: "PF World Suite" with 2 gives a PF_WorldSuite2. Raising a version without changing the
// struct would call through the wrong function table.
inline constexpr std::int32_t kPFHandleSuiteVersion = 1;
inline constexpr std::int32_t kPFWorldSuiteVersion = 2;
inline constexpr std::int32_t kPFPixelFormatSuiteVersion = 1;
inline constexpr std::int32_t kPFCacheOnLoadSuiteVersion = 1;
inline constexpr std::int32_t kPFAppSuiteVersion = 6;
inline constexpr std::int32_t kPFEffectUISuiteVersion = 1;
inline constexpr std::int32_t kPFEffectSequenceDataSuiteVersion = 1;
inline constexpr std::int32_t kPFParamUtilsSuiteVersion = 3;
inline constexpr std::int32_t kAEGPUtilitySuiteVersion = 7;
inline constexpr std::int32_t kAEGPPFInterfaceSuiteVersion = 1;
inline constexpr std::int32_t kAEGPEffectSuiteVersion = 2;
inline constexpr std::int32_t kAEGPStreamSuiteVersion = 7;
inline constexpr std::int32_t kAEGPDynamicStreamSuiteVersion = 2;
inline constexpr std::int32_t kMediaCoreAppInfoSuiteVersion = 3;

struct PF_HandleSuite1 {
  PF_Handle (*host_new_handle)(std::uint64_t size);
  void* (*host_lock_handle)(PF_Handle h);
  void (*host_unlock_handle)(PF_Handle h);
  void (*host_dispose_handle)(PF_Handle h);
  std::uint64_t (*host_get_handle_size)(PF_Handle h);
};
struct PF_WorldSuite2 {
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* format);
};
// AddSupportedPixelFormat takes one format per call and adds to the list, so
// ClearSupportedPixelFormats comes first to drop what was there.
struct PF_PixelFormatSuite1 {
  PF_Err (*ClearSupportedPixelFormats)(PF_ProgPtr ref);
  PF_Err (*AddSupportedPixelFormat)(PF_ProgPtr ref, PF_PixelFormat format);
  PF_Err (*GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* format);
};
struct PF_CacheOnLoadSuite1 {
  PF_Err (*PF_SetNoCacheOnLoad)(PF_ProgPtr ref, A_long effect_available);
};
struct PF_AppSuite6 {
  PF_Err (*PF_IsRenderEngine)(A_Boolean* render_engine);
};
struct PF_EffectUISuite1 {
  PF_Err (*PF_SetOptionsButtonName)(PF_ProgPtr ref, const A_char* name);
};
// Gives read-only access to the sequence data, which is how a render reads it when the effect
// declares PF_OutFlag2_SUPPORTS_THREADED_RENDERING.
struct PF_EffectSequenceDataSuite1 {
  PF_Err (*PF_GetConstSequenceData)(PF_ProgPtr ref, const void** sequence_data);
};
struct PF_ParamUtilsSuite3 {
  PF_Err (*PF_UpdateParamUI)(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def);
};
struct AEGP_UtilitySuite7 {
  A_Err (*AEGP_RegisterWithAEGP)(void* global_refcon, const A_char* name, AEGP_PluginID* id);
};
using AEGP_EffectRefH = void*;
using AEGP_StreamRefH = void*;
// First step in reaching a parameter's stream: the id from AEGP_RegisterWithAEGP and the
// effect_ref give an effect reference, AEGP_GetNewEffectStreamByIndex gives the stream, and
// AEGP_SetDynamicStreamFlag changes it. The caller owns both references and disposes of each, also
// when a later step fails.
struct AEGP_PFInterfaceSuite1 {
  A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID id, PF_ProgPtr ref, AEGP_EffectRefH* effect);
};
struct AEGP_EffectSuite2 {
  A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect);
};
struct AEGP_StreamSuite7 {
  A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID id, AEGP_EffectRefH effect, PF_ParamIndex index,
                                          AEGP_StreamRefH* stream);
  A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);
};
inline constexpr A_long AEGP_DynStreamFlag_HIDDEN = 0x2;
struct AEGP_DynamicStreamSuite2 {
  // With AEGP_DynStreamFlag_HIDDEN, `set` 1 hides the parameter and 0 shows it again.
  A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH stream, A_long flag, A_Boolean undoable, A_Boolean set);
};
struct AppInfoSuite3 {
  // Neither type nor size of `value` is passed, so the caller's memory must suit the selector:
  // room for one number is too small for selector 1.
  A_Err (*GetAppInfo)(std::int32_t selector, void* value);  // 0 code, 1 three numbers, 2 one number
};

// Premiere's GPU parameter getter value.
struct PrParam {
  std::int32_t type;
  union {
    std::int32_t mInt32;
    float mFloat32;
  };
};

}  // extern "C"
