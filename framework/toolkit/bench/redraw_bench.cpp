// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// One full redraw of a window of 60 drawn controls (36 buttons with
// captions, 24 text labels in every font) at backing scale 1 and 2.

#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/snapshot_window.h"
#include "app/video_application.h"
#include "platform/appkit.h"

namespace ak = vtplatform::appkit;
using namespace tktest;

namespace {

// The window is declared before the dialog that is given its address, so the dialog is destroyed
// first.
struct BenchWindow {
  ak::Window window{{0, 0, 720, 400}, ak::kTitled};
  SnapshotDialog dialog;
  int paints = 0;

  BenchWindow() {
    dialog.SetWindowHandle(&window);
    // A parent takes 41 children: the buttons and the labels in two groups.
    auto* buttons = dialog.AddElementSafe(new CGenericContainer(&dialog, nullptr));
    auto* labels = dialog.AddElementSafe(new CGenericContainer(&dialog, nullptr));
    for (int i = 0; i < 36; ++i) {
      const int row = i / 6, col = i % 6;
      auto* b = static_cast<Painted*>(buttons->AddElementSafe(new Painted(buttons, L"Button", paintButton, &paints)));
      // Edges go top, left, bottom, right: button 7 is row 1, column 1, giving 40, 128, 62, 238.
      CDRect r(10 + row * 30, 10 + col * 118, 32 + row * 30, 120 + col * 118);
      b->SetRect(&r);
      b->state = i % 7;
    }
    for (int i = 0; i < 24; ++i) {
      const int row = i / 3, col = i % 3;
      auto* l = static_cast<Painted*>(
          labels->AddElementSafe(new Painted(labels, L"Halation strength 42%", paintLabel, &paints)));
      // The labels start below the last button row, which ends at 182. Label 23 ends at 374 down
      // and 712 across, inside the 720 by 400 content.
      CDRect r(200 + row * 22, 10 + col * 236, 220 + row * 22, 240 + col * 236);
      l->SetRect(&r);
      // 24 labels take the font numbers 0 to 9 at least twice each.
      l->font = i % 10;
      l->state = i % 3;
    }
    dialog.CreateControl(true);
    window.makeKeyAndOrderFront();
  }
};

void FullRedraw(benchmark::State& state) {
  auto& app = ak::Application::shared();
  auto& backend = static_cast<ak::HeadlessBackend&>(app.setBackend(std::make_unique<ak::HeadlessBackend>()));
  ak::Screen screen = backend.screens().front();
  // The scale is the benchmark argument, and the screen gets it before the window exists.
  screen.backingScale = static_cast<double>(state.range(0));
  backend.setScreens({screen});
  auto application = std::make_unique<VT_NS::CVideoApplication>(VT_NS::dc::manager::Settings{});
  application->InitAllParams();
  VT_NS::CApplicationGlobalsInternal::app = std::move(application);
  {
    // The inner scope ends the window and dialog before the application is reset.
    BenchWindow w;
    // Keeps the one-time setup cost out of the timed loop.
    w.window.displayIfNeeded();  // backing store made, first paint
    for (auto _ : state) {
      // Without this mark displayIfNeeded() would find nothing to redraw and the loop would time
      // an empty call.
      w.window.contentView()->setNeedsDisplay();
      w.window.displayIfNeeded();
    }
    state.counters["controls"] = static_cast<double>(w.dialog.GetElement(0)->GetElementsCount() +
                                                     w.dialog.GetElement(1)->GetElementsCount());
    // The added 1 is the untimed first paint, which also counted into paints: 100 iterations with
    // 60 paints each give 6060 / 101 = 60.
    state.counters["paints_per_redraw"] =
        static_cast<double>(w.paints) / static_cast<double>(state.iterations() + 1);
  }
  VT_NS::CApplicationGlobalsInternal::app.reset();
}

}  // namespace

BENCHMARK(FullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
