// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The part of ONNX Runtime's C API that the model runner calls, declared
// here because the runtime's packages ship the shared library without its C
// header. The function table is append-only across runtime versions: the
// slots below are those of API version 21, and each one named here is
// checked against its position. Unused slots are kept as opaque padding.

#include <cstddef>
#include <cstdint>

extern "C" {

// Mirrors the part of ONNX Runtime's C function table that gets called, so code can compile
// without the runtime's own header. OrtGetApiBase yields the base, its GetApi yields an OrtApi for
// a requested version, and the work then goes through that table's function pointers. A call
// returning OrtStatusPtr reports success as null; a non-null status belongs to the caller, who
// reads it and then passes it to ReleaseStatus. The Ort handle types stay incomplete because they
// are only ever held by pointer. The assertions at the end stop the build if a checked entry
// moves.
struct OrtEnv;
struct OrtStatus;
struct OrtMemoryInfo;
struct OrtSession;
struct OrtValue;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;
struct OrtSessionOptions;

// Runtime enumerations with the values the runtime defines.
enum OrtLoggingLevelValue : int { kOrtLoggingWarning = 2 };
enum OrtElementTypeValue : int { kOrtElementFloat = 1 };
enum OrtAllocatorTypeValue : int { kOrtArenaAllocator = 1 };
enum OrtMemTypeValue : int { kOrtMemTypeDefault = 0 };
// The runtime's levels are not consecutive up to this one, so the value cannot be found by
// counting enumerators.
enum OrtGraphOptimizationValue : int { kOrtEnableAll = 99 };
enum OrtExecutionModeValue : int { kOrtSequential = 0 };

using OrtStatusPtr = OrtStatus*;

// A call lands on whatever function the runtime put at that position, so order and padding matter
// and member names do not. An array covers its first to last slot inclusive: slots4_7 has 7 - 4 +
// 1 = 4 entries. To name a slot inside a padding run, split the run so the counts still add up.
struct OrtApi {
  OrtStatusPtr (*CreateStatus)(int code, const char* msg);                     // 0
  int (*GetErrorCode)(const OrtStatus* status);                                // 1
  // The text belongs to the status, so it has to be copied or used before ReleaseStatus.
  const char* (*GetErrorMessage)(const OrtStatus* status);                     // 2
  OrtStatusPtr (*CreateEnv)(int log_level, const char* log_id, OrtEnv** out);  // 3
  void* slots4_7[4];
  OrtStatusPtr (*CreateSessionFromArray)(const OrtEnv* env, const void* data, size_t length,
                                         const OrtSessionOptions* options, OrtSession** out);  // 8
  // Null run options mean defaults. Output entries that are null on entry are allocated by the
  // runtime, and the caller then releases each with ReleaseValue.
  OrtStatusPtr (*Run)(OrtSession* session, const OrtRunOptions* run_options, const char* const* input_names,
                      const OrtValue* const* inputs, size_t input_count, const char* const* output_names,
                      size_t output_count, OrtValue** outputs);   // 9
  OrtStatusPtr (*CreateSessionOptions)(OrtSessionOptions** out);  // 10
  void* slots11_12[2];
  OrtStatusPtr (*SetSessionExecutionMode)(OrtSessionOptions* options, int mode);  // 13
  void* slots14_22[9];
  OrtStatusPtr (*SetSessionGraphOptimizationLevel)(OrtSessionOptions* options, int level);  // 23
  OrtStatusPtr (*SetIntraOpNumThreads)(OrtSessionOptions* options, int threads);            // 24
  OrtStatusPtr (*SetInterOpNumThreads)(OrtSessionOptions* options, int threads);            // 25
  void* slots26_48[23];
  // The value wraps the buffer without copying it, so the data must outlive the value. The length
  // is in bytes, while the shape counts elements.
  OrtStatusPtr (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data, size_t data_bytes,
                                                 const int64_t* shape, size_t shape_len, int element_type,
                                                 OrtValue** out);     // 49
  OrtStatusPtr (*IsTensor)(const OrtValue* value, int* out);          // 50
  // The pointer leads into the value's own storage and ends with ReleaseValue.
  OrtStatusPtr (*GetTensorMutableData)(OrtValue* value, void** out);  // 51
  void* slots52_60[9];
  OrtStatusPtr (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo* info, size_t* out);                // 61
  OrtStatusPtr (*GetDimensions)(const OrtTensorTypeAndShapeInfo* info, int64_t* dims, size_t dims_len);  // 62
  void* slots63_64[2];
  OrtStatusPtr (*GetTensorTypeAndShape)(const OrtValue* value, OrtTensorTypeAndShapeInfo** out);  // 65
  void* slots66_68[3];
  OrtStatusPtr (*CreateCpuMemoryInfo)(int allocator_type, int mem_type, OrtMemoryInfo** out);  // 69
  void* slots70_91[22];
  void (*ReleaseEnv)(OrtEnv* p);                // 92
  void (*ReleaseStatus)(OrtStatus* p);          // 93
  void (*ReleaseMemoryInfo)(OrtMemoryInfo* p);  // 94
  void (*ReleaseSession)(OrtSession* p);        // 95
  void (*ReleaseValue)(OrtValue* p);            // 96
  void* slots97_98[2];
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* p);  // 99
  void (*ReleaseSessionOptions)(OrtSessionOptions* p);                  // 100
  void* slots101_215[115];
  OrtStatusPtr (*SessionOptionsAppendExecutionProvider)(OrtSessionOptions* options, const char* provider_name,
                                                        const char* const* keys, const char* const* values,
                                                        size_t count);  // 216
};

struct OrtApiBase {
  // Returns null when the loaded library does not offer the requested version.
  const OrtApi* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

const OrtApiBase* OrtGetApiBase();

}  // extern "C"

namespace model::ort_slots {
// Byte offset of a table position; with 8-byte pointers slot(8) is 64.
constexpr size_t slot(size_t index) { return index * sizeof(void*); }
// One wrong padding length shifts everything behind it, so the checks sit around the padding runs.
// Entries without their own check are held by neighbours: SetIntraOpNumThreads must be at 24
// because 23 and 25 are both asserted.
static_assert(offsetof(OrtApi, CreateEnv) == slot(3));
static_assert(offsetof(OrtApi, CreateSessionFromArray) == slot(8));
static_assert(offsetof(OrtApi, Run) == slot(9));
static_assert(offsetof(OrtApi, CreateSessionOptions) == slot(10));
static_assert(offsetof(OrtApi, SetSessionExecutionMode) == slot(13));
static_assert(offsetof(OrtApi, SetSessionGraphOptimizationLevel) == slot(23));
static_assert(offsetof(OrtApi, SetInterOpNumThreads) == slot(25));
static_assert(offsetof(OrtApi, CreateTensorWithDataAsOrtValue) == slot(49));
static_assert(offsetof(OrtApi, GetTensorMutableData) == slot(51));
static_assert(offsetof(OrtApi, GetDimensionsCount) == slot(61));
static_assert(offsetof(OrtApi, GetTensorTypeAndShape) == slot(65));
static_assert(offsetof(OrtApi, CreateCpuMemoryInfo) == slot(69));
static_assert(offsetof(OrtApi, ReleaseEnv) == slot(92));
static_assert(offsetof(OrtApi, ReleaseValue) == slot(96));
static_assert(offsetof(OrtApi, ReleaseTensorTypeAndShapeInfo) == slot(99));
static_assert(offsetof(OrtApi, ReleaseSessionOptions) == slot(100));
static_assert(offsetof(OrtApi, SessionOptionsAppendExecutionProvider) == slot(216));
}  // namespace model::ort_slots
