// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The process-wide store of the user's .cube LUTs.
//
// A load walks the saved LUT folders, parses each .cube file and keeps the
// good ones, one per name (file stem), sorted by name without regard to
// ASCII letter case. A LUT is known by the 32-bit xxHash of its name (0 means
// no LUT), so a project's choice survives changes to the list.
//
// Publishing. A load builds its list apart and then replaces the store's
// list pointer under the store's mutex; a published list is never changed.
// A holder of a GlobalData (a render) therefore reads one complete list for
// as long as it keeps it, whatever reloads happen meanwhile. Loads take
// turns. The first load runs on the loader thread that startup() begins;
// data() and the look-ups wait for it to end.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lut/cube_lut.h"
#include "pluginroot/vbase.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {

// One loaded LUT.
struct CubeLutEntryType {
  std::string name;            // the file's stem, UTF-8
  std::filesystem::path path;  // the file's full path
  VT_PSDK_NS::func::CubeLut lut;
};

using CubeLutList = std::vector<CubeLutEntryType>;

// Orders the entries by name, comparing ASCII-lower-cased bytes as unsigned
// values (a prefix first); names equal but for case fall back to their bytes.
void sortLutsByName(CubeLutList& luts);

// The shared, immutable list of one load.
struct GlobalData {
  std::shared_ptr<const CubeLutList> luts;
};

}  // namespace filter::mw

namespace mw::priv {

// xxHash32 (seed 0) of the UTF-8 bytes of the path's stem.
std::uint32_t hashFileName(const std::filesystem::path& path);

class GlobalManager : public vGlobalManager {
 public:
  GlobalManager() = default;
  ~GlobalManager() override;
  GlobalManager(const GlobalManager&) = delete;
  GlobalManager& operator=(const GlobalManager&) = delete;

  // Waits for an earlier loader thread, starts with an empty list and begins
  // the first load on a new loader thread (which holds only a weak reference
  // to the manager). A failure to create the thread propagates.
  void startup(const std::string& text) override;
  // Waits for the loader thread and drops the list; holders of an earlier
  // GlobalData keep theirs.
  void shutdown() override;

  // The current list (after the first load has ended); nothing before
  // startup and after shutdown.
  std::optional<filter::mw::GlobalData> data() const;

  // Builds a new list and publishes it; sets the updated flag when the names
  // changed. False, publishing nothing, before startup, after shutdown and
  // when the load ran out of memory (the published list stays).
  bool reloadLUTs();

  // Look-ups on the current list.
  std::vector<std::string> lutNames() const;
  // hashFileName of the entry at the 0-based index; 0 when out of range.
  std::uint32_t lutHashByIndex(int index) const;
  // The first 0-based position whose hash equals `hash`; -1 for hash 0 or
  // when none does.
  int lutIndexByHash(unsigned int hash) const;

  // Reads and clears the flag that a reload changed the names.
  bool resetLUTUpdatedState();

 private:
  void _waitForLoader() const;

  mutable std::mutex _threadMutex;  // guards _thread; held while joining it
  mutable std::thread _thread;
  std::mutex _loadMutex;      // one load at a time
  mutable std::mutex _mutex;  // guards _data
  std::optional<filter::mw::GlobalData> _data;
  std::atomic<std::int32_t> _lutsUpdated{0};
};

}  // namespace mw::priv
VT_PLUGINROOT_NAMESPACE_END
