// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "lut/lut_store.h"

#include <algorithm>
#include <span>
#include <variant>

#include "foundation/tracer.h"
#include "lut/lut_folders.h"
#include "lut/xxhash.h"

namespace fs = std::filesystem;

// Loads the user's .cube files on a background thread and serves them as a sorted list, by index
// or by a hash of the file name. startup publishes an empty list and starts the loader; reloadLUTs
// builds a new list aside and swaps it in; the lookups take a snapshot through data(), which waits
// for the loader first. _threadMutex guards the thread handle, _loadMutex lets one load run at a
// time, and _mutex guards _data only for short copies and swaps.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {

// Ignores ASCII case first, then puts the shorter name first, then compares raw bytes: "Film"
// comes before "film", and both before "Film 2". Only identical names tie, so with unique names
// the order doesn't depend on how the files were found.
void sortLutsByName(CubeLutList& luts) {
  const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c; };
  std::sort(luts.begin(), luts.end(), [&](const CubeLutEntryType& a, const CubeLutEntryType& b) {
    const auto& x = a.name;
    const auto& y = b.name;
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char p = lower(static_cast<unsigned char>(x[i]));
      const unsigned char q = lower(static_cast<unsigned char>(y[i]));
      if (p != q) return p < q;
    }
    if (x.size() != y.size()) return x.size() < y.size();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
      return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
    });
  });
}

}  // namespace filter::mw

namespace mw::priv {
namespace {

std::vector<std::string> namesOf(const filter::mw::CubeLutList* luts) {
  std::vector<std::string> names;
  if (!luts) return names;
  names.reserve(luts->size());
  for (const auto& entry : *luts) names.push_back(entry.name);
  return names;
}

}  // namespace

// Only the stem counts: a file keeps its hash when moved to another folder, but not when renamed.
std::uint32_t hashFileName(const fs::path& path) {
  const std::string stem = path.stem().string();
  return VT_PSDK_NS::func::xxHash32(std::span<const char>(stem.data(), stem.size()), 0);
}

GlobalManager::~GlobalManager() {
  // The last reference may be the loader's own, dropped on its thread.
  if (_thread.joinable()) {
    // A thread can't join itself, and destroying a joinable std::thread ends the process, hence
    // the detach.
    if (_thread.get_id() == std::this_thread::get_id()) {
      _thread.detach();
    } else {
      _thread.join();
    }
  }
}

void GlobalManager::_waitForLoader() const {
  std::lock_guard lock(_threadMutex);
  if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) _thread.join();
}

void GlobalManager::startup(const std::string& text) {
  std::lock_guard lock(_threadMutex);
  // Assigning to a joinable std::thread would end the process, so an earlier loader finishes
  // first.
  if (_thread.joinable()) _thread.join();
  {
    // Must come before the thread starts: reloadLUTs gives up when _data is unset.
    std::lock_guard dataLock(_mutex);
    _data = filter::mw::GlobalData{std::make_shared<const filter::mw::CubeLutList>()};
  }
  // A loader that starts after the manager is gone does nothing. Once locked, self keeps the
  // manager alive until the load ends.
  std::weak_ptr<vGlobalManager> weak = weak_from_this();
  _thread = std::thread([weak, text] {
    if (auto self = std::dynamic_pointer_cast<GlobalManager>(weak.lock())) self->reloadLUTs();
  });
}

void GlobalManager::shutdown() {
  _waitForLoader();
  std::lock_guard lock(_mutex);
  _data.reset();
}

std::optional<filter::mw::GlobalData> GlobalManager::data() const {
  _waitForLoader();
  std::lock_guard lock(_mutex);
  return _data;
}

bool GlobalManager::reloadLUTs() {
  std::lock_guard load(_loadMutex);
  std::shared_ptr<const filter::mw::CubeLutList> old;
  {
    // Don't use data() here: it takes _threadMutex, which a waiting caller holds while joining
    // this thread.
    std::lock_guard lock(_mutex);
    if (!_data) return false;
    old = _data->luts;
  }
  std::shared_ptr<filter::mw::CubeLutList> fresh;
  bool changed = false;
  try {
    fresh = std::make_shared<filter::mw::CubeLutList>();
    {
      VT_NS::helper::Profiler timing("[LUT store: load .cube files]: ");
      VT_NS::LUTManager::IterateLUTFiles([&fresh](const fs::path& path, const std::string& text) {
        auto parsed = VT_PSDK_NS::func::ParseCubeLut(text);
        if (auto* lut = std::get_if<VT_PSDK_NS::func::CubeLut>(&parsed)) {
          std::string name = path.stem().string();
          // The first file with a given stem wins. The match is exact, so "Warm" and "warm" both
          // stay.
          const bool known = std::any_of(fresh->begin(), fresh->end(),
                                         [&](const filter::mw::CubeLutEntryType& e) { return e.name == name; });
          if (!known) fresh->push_back({std::move(name), path, std::move(*lut)});
        } else {
          VT_NS::helper::Tracer::println("***-- Cube LUT parse error: {}", path.filename().string());
        }
        return true;
      });
    }
    if (!fresh->empty()) filter::mw::sortLutsByName(*fresh);
    // Compares names only: a file with new contents under its old name is published without
    // raising the flag.
    changed = namesOf(old.get()) != namesOf(fresh.get());
  } catch (...) {
    // Out of memory while loading: the published list stays.
    return false;
  }
  {
    std::lock_guard lock(_mutex);
    // Shut down while loading: nothing to publish into.
    if (!_data) return false;
    _data->luts = std::move(fresh);
  }
  // Raised after the swap, so whoever sees the flag finds the new list.
  if (changed) _lutsUpdated.exchange(1);
  return true;
}

std::vector<std::string> GlobalManager::lutNames() const {
  const auto current = data();
  return current ? namesOf(current->luts.get()) : std::vector<std::string>{};
}

std::uint32_t GlobalManager::lutHashByIndex(int index) const {
  const auto current = data();
  if (!current || !current->luts || index < 0 || static_cast<std::size_t>(index) >= current->luts->size()) return 0;
  return hashFileName((*current->luts)[static_cast<std::size_t>(index)].path);
}

// 0 is what lutHashByIndex returns for a bad index, so it maps back to -1.
int GlobalManager::lutIndexByHash(unsigned int hash) const {
  if (hash == 0) return -1;
  const auto current = data();
  if (!current || !current->luts) return -1;
  const auto& luts = *current->luts;
  for (std::size_t i = 0; i < luts.size(); ++i) {
    if (hashFileName(luts[i].path) == hash) return static_cast<int>(i);
  }
  return -1;
}

// Reads and clears in one step, so an update arriving in between isn't lost; one caller gets true
// per raised flag.
bool GlobalManager::resetLUTUpdatedState() { return _lutsUpdated.exchange(0) > 0; }

}  // namespace mw::priv
VT_PLUGINROOT_NAMESPACE_END
