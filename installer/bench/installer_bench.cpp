// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Host detection and the removal set, on a fake machine below a temporary
// root.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "installer/hosts.h"
#include "installer/removal.h"
#include "platform/folders.h"
#include "platform/processes.h"

namespace fs = std::filesystem;
namespace sys = vtplatform::system;

namespace {

// A fake root removed at exit.
struct FakeRoot {
  FakeRoot() {
    std::string pattern = (fs::temp_directory_path() / "vt-bench-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    vtplatform::folders::SetRoot(path);
  }
  ~FakeRoot() {
    vtplatform::folders::ClearRoot();
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

FakeRoot& root() {
  static FakeRoot r;
  return r;
}

void touch(fs::path const& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file).put('x');
}

// One pass over the process list as the wizards make it: every host group's
// running check, with about a thousand processes, the hosts among the last.
void BM_RunningHostsPass(benchmark::State& state) {
  std::vector<sys::Process> list;
  for (int i = 1; i <= 1000; ++i) list.push_back({i, "com.example.helper-service-" + std::to_string(i)});
  for (const char* host : {"Adobe Premiere Pro 2025", "DaVinci Resolve", "Final Cut Pro"})
    list.push_back({static_cast<int32_t>(list.size() + 1), host});
  sys::SetProcessProvider([list] { return list; });
  size_t hits = 0;
  for (auto _ : state) {
    for (int h = 1; h <= 6; ++h) hits += installer::is_host_running(static_cast<product::PluginHost>(h)).size();
  }
  benchmark::DoNotOptimize(hits);
  sys::SetProcessProvider({});
  state.counters["processes"] = static_cast<double>(list.size());
}
BENCHMARK(BM_RunningHostsPass)->Unit(benchmark::kMicrosecond);

// The installed checks of every host for the three questions (what the
// first host-status call does), over an Applications folder of 200 entries.
void BM_InstalledHostsPass(benchmark::State& state) {
  const fs::path apps = root().path / "opt";
  for (int i = 0; i < 200; ++i) fs::create_directories(apps / ("Some Application " + std::to_string(i) + ".app"));
  fs::create_directories(root().path / "usr/OFX/Plugins");
  size_t found = 0;
  for (auto _ : state) {
    for (auto mode : {installer::CheckInstallation::Both, installer::CheckInstallation::Application,
                      installer::CheckInstallation::PluginFolder}) {
      for (auto check : {installer::is_ps_installed, installer::is_lr_installed, installer::is_af_installed,
                         installer::is_pp_installed, installer::is_ae_installed, installer::is_dv_installed,
                         installer::is_fp_installed, installer::is_mo_installed})
        found += check(mode);
    }
  }
  benchmark::DoNotOptimize(found);
  fs::remove_all(apps);
}
BENCHMARK(BM_InstalledHostsPass)->Unit(benchmark::kMicrosecond);

// The real process list of this machine.
void BM_ReadProc(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) n = sys::ReadProcFolder().size();
  state.counters["processes"] = static_cast<double>(n);
}
BENCHMARK(BM_ReadProc)->Unit(benchmark::kMicrosecond);

// The removal set over a tree five levels deep below the Applications folder
// (Vantrel/p/q/r/s, 500 leaf folders of four files: 2,000 files), every file
// in the set; with arg 1 one user file in each p folder keeps those from
// collapsing.
void BM_RemovalSetTree(benchmark::State& state) {
  const fs::path top = root().path / "opt/Vantrel";
  fs::remove_all(top);
  installer::RemovalSet files;
  for (int p = 0; p < 5; ++p)
    for (int q = 0; q < 5; ++q)
      for (int r = 0; r < 5; ++r)
        for (int s = 0; s < 4; ++s)
          for (int f = 0; f < 4; ++f) {
            const fs::path file = top / ("p" + std::to_string(p)) / ("q" + std::to_string(q)) /
                                  ("r" + std::to_string(r)) / ("s" + std::to_string(s)) / ("f" + std::to_string(f));
            touch(file);
            files.insert(file);
          }
  if (state.range(0) == 1)
    for (int p = 0; p < 5; ++p) touch(top / ("p" + std::to_string(p)) / "user file");
  installer::FileTreeStats stats;
  size_t left = 0;
  for (auto _ : state) {
    stats = {};
    left = installer::build_file_tree(files, &stats).size();
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["listings"] = static_cast<double>(stats.listings);
  state.counters["passes"] = static_cast<double>(stats.passes);
  state.counters["result"] = static_cast<double>(left);
  fs::remove_all(top);
}
BENCHMARK(BM_RemovalSetTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
