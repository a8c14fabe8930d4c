// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Host suites for the span of one call: acquired by name and version,
// released when the holder goes.

#include "platform/adobe/ae_effect.h"
#include "pluginroot/adobe/vaex.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace video {

template <typename Suite>
class HostSuite {
 public:
  HostSuite(const PF_InData* in_data, const char* name, std::int32_t version) : _name(name), _version(version) {
    if (in_data && in_data->pica_basicP && in_data->pica_basicP->AcquireSuite) {
      const void* p = nullptr;
      if (in_data->pica_basicP->AcquireSuite(name, version, &p) == 0 && p) {
        _suite = static_cast<const Suite*>(p);
        _basic = in_data->pica_basicP;
      }
    }
  }
  HostSuite(const HostSuite&) = delete;
  HostSuite& operator=(const HostSuite&) = delete;
  ~HostSuite() {
    if (_suite && _basic->ReleaseSuite) _basic->ReleaseSuite(_name, _version);
  }
  const Suite* get() const { return _suite; }
  const Suite* operator->() const { return _suite; }
  explicit operator bool() const { return _suite != nullptr; }

 private:
  const char* _name;
  std::int32_t _version;
  const SPBasicSuite* _basic = nullptr;
  const Suite* _suite = nullptr;
};

// A suite the command cannot go without, as the SDK's suite handler gives
// it: missing, the command ends with 516.
template <typename Suite>
const Suite& requiredSuite(HostSuite<Suite>& suite) {
  if (!suite) throw MissingSuite{PF_Err_BAD_CALLBACK_PARAM};
  return *suite.get();
}

}  // namespace video
VT_PLUGINROOT_NAMESPACE_END
