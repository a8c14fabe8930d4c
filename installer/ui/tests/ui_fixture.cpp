// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ui_fixture.h"


#include "golden_picture.h"
#include "installer/engine.h"
#include "installer/manifest.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "foundation/strings.h"
#include "platform/utf8.h"
#include "toolkit/mac_dc.h"

namespace uitest {

namespace rl = vtplatform::runloop;

namespace {

// Builds one fake machine for the whole test program, then gives each test a fresh headless
// backend with scripted prompts and processes. A Driver's repeating timer fires inside the
// wizard's modal loop and takes one queued step at a time, so a test queues its steps first and
// then blocks in the modal call. The timer and the process provider both hold plain pointers to
// their objects, so the Driver's destructor and the fixture's TearDown must unhook them. The free
// functions at the end search controls and compare trees and pictures.
class MachineEnvironment : public insttest::MachineEnvironmentBase {
 public:
  void SetUp() override {
    Layout& m = machine();
    m.root = dir().path() / "root it's \"q\" $HOME `id` ;&| back\\slash";
    m.make({"AEPP", "OFX", "FPX"});
    for (const char* app : {"Adobe Premiere Pro 2025", "DaVinci Resolve.app", "Final Cut Pro Trial.app"})
      fs::create_directories(m.apps() / app);
    // The root has to be set before the caches are built, since they are built once per process
    // and from this machine.
    vtplatform::folders::SetRoot(m.root);
    insttest::BuildProcessCaches();
    if (gAfterCaches) gAfterCaches(m);
  }
};

// A static initialiser registers the environment, so it is in place before main runs the tests.
// GoogleTest takes ownership and deletes it.
[[maybe_unused]] testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new MachineEnvironment);

}  // namespace

Layout const& Machine() { return MachineEnvironment::machine(); }

// ---- the driver ----

Driver::Driver(ak::HeadlessBackend& backend, std::function<ak::Window*()> wizardWindow)
    : _backend(backend), _wizard(std::move(wizardWindow)) {
  // The timer keeps a plain pointer to this object, so a Driver must stay at one address for as
  // long as it lives.
  _timer = rl::RunLoop::current()->add_timer(std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                                             &Driver::fire, this);
  // A short wait keeps the modal loop pumping until the first step is due.
  _backend.user().wait(std::chrono::milliseconds(3));
}

Driver::~Driver() { rl::remove_timer(_timer); }

Driver& Driver::then(std::function<void()> step) {
  _steps.push_back(std::move(step));
  return *this;
}

void Driver::click(CGenericControl* control) {
  // A failed ASSERT returns from click alone. The calling step carries on, and later steps still
  // run.
  ASSERT_NE(control, nullptr);
  CDRect const& r = *control->GetRect();
  // Dividing by 2.0 keeps a half: edges 10 and 31 give 20.5.
  clickAt({(r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0});
}

void Driver::fire(rl::TimerId, void* self) { static_cast<Driver*>(self)->step(); }

void Driver::step() {
  // Queued input goes first, so a step sees the effect of the clicks made by the step before it.
  if (_backend.user().pending() > 0 || _steps.empty()) return;
  ak::Window* modal = ak::Application::shared().modalWindow();
  if (modal && modal != _wizard()) {
    // The timer fires many times while one window stays open, and this test records it once. The
    // reset below, when the wizard is modal again, lets a later window at the same address count
    // anew.
    if (modal != _lastOther) {
      _lastOther = modal;
      _others.push_back(modal);
      if (onOther) onOther(*modal);
    }
    _backend.user().wait(std::chrono::milliseconds(20));
    return;
  }
  _lastOther = nullptr;
  // The step leaves the queue before it runs, so a timer firing inside it can't start it twice. It
  // also means done() is already true during the last step.
  auto next = std::move(_steps.front());
  _steps.pop_front();
  next();
  // The loop keeps pumping until the next step is due; once all have run
  // the run ends as soon as nothing is left to do.
  if (!_steps.empty()) _backend.user().wait(std::chrono::milliseconds(3));
}

// ---- the test ----

void WizardTest::SetUp() {
  // The application takes ownership of the backend, and _backend is just a plain pointer to it.
  _backend = &static_cast<ak::HeadlessBackend&>(
      ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
  vtplatform::folders::SetRoot(Machine().root);
  _responder = std::make_shared<Responder>();
  vtplatform::applescript::SetResponder(_responder);
  // Drops records left by earlier tests, so a test reads its own.
  vtplatform::applescript::TakeRecords();
  vtplatform::system::SetProcessProvider([this] {
    // The hook runs before `running` is read, so what it changes shows in this same look at the
    // list.
    if (beforeProcessList) beforeProcessList();
    std::vector<vtplatform::system::Process> list{{1, "init"}};
    int pid = 100;
    for (auto const& name : running) list.push_back({pid++, name});
    return list;
  });
}

void WizardTest::TearDown() {
  // The provider captured this fixture, which is about to be destroyed.
  vtplatform::system::SetProcessProvider(nullptr);
  vtplatform::applescript::SetResponder(nullptr);
}

std::vector<std::string> WizardTest::alerts() const {
  std::vector<std::string> out;
  for (auto const& a : _backend->alerts()) out.push_back(a.message);
  return out;
}

std::map<std::string, char> Tree(fs::path const& folder) {
  std::map<std::string, char> out;
  std::error_code ec;
  // An error ends the walk and returns what was gathered so far; a missing folder gives an empty
  // map. Links to folders are not entered, so each is a single 'l' entry.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto s = it->symlink_status(ec);
    out[it->path().lexically_relative(folder).string()] =
        fs::is_symlink(s) ? 'l' : fs::is_directory(s) ? 'd' : 'f';
  }
  return out;
}

void ExpectLooksLike(ak::Window& window, std::string const& name) {
  window.displayIfNeeded();
  auto picture = vtplatform::graphics::Snapshot(window);
  ASSERT_TRUE(picture) << name;
  fs::create_directories(VT_UI_OUTPUT_DIR);
  // Written before the comparison, so a mismatch still leaves a picture to look at.
  ASSERT_TRUE(picture->writePng(fs::path(VT_UI_OUTPUT_DIR) / name));
  const fs::path golden = fs::path(VT_UI_GOLDEN_DIR) / name;
  EXPECT_TRUE(gfxtest::looksLike(*picture, golden)) << "this run's picture: " << VT_UI_OUTPUT_DIR << "/" << name;
}

std::string Utf8(std::wstring const& text) {
  std::string out;
  for (wchar_t c : text) vtplatform::unicode::AppendUtf8(out, static_cast<std::uint32_t>(c));
  return out;
}

void WizardDialogTest::TearDown() {
  // Runs before the base TearDown because the uninstall still needs the scripted responder and
  // process list.
  installer::uninstall_plugins({{1, 1}}, everything());
  fs::remove_all(machine().trash().parent_path());
  WizardTest::TearDown();
}

CGenericControl* WizardDialogTest::label(ux2::Dialog& w, std::wstring const& text) { return findText(w.backer(), text); }

installer::Selection everything() {
  installer::Selection all;
  for (auto const& [name, files] : product::GetInstallationInfo({product::PluginKind::Video}))
    all[{name.pluginHost(), name.pluginCode()}] = 1;
  return all;
}

CGenericControl* controlOf(std::weak_ptr<ux2::Button> const& b) {
  auto e = b.lock();
  return e ? e->control() : nullptr;
}

std::wstring captionOf(std::weak_ptr<ux2::Button> const& b) {
  auto e = b.lock();
  return e && e->backer() ? e->backer()->GetText() : L"<none>";
}

bool enabled(std::weak_ptr<ux2::Button> const& b) {
  auto e = b.lock();
  // Both the dialog button's own flag and its control must agree; an expired button counts as
  // disabled.
  return e && !e->disabled() && e->control() && e->control()->IsEnabled();
}

CGenericControl* findText(CGenericControl* root, std::wstring const& text) {
  return findText(root, [&](std::wstring const& t) { return t == text; });
}

CGenericControl* findText(CGenericControl* root, std::function<bool(std::wstring const&)> const& matches) {
  // Depth first, each control before its children. The root itself is not tested, and the children
  // of a hidden control are still searched.
  for (CGenericControl* c = root ? root->GetFirstElement() : nullptr; c; c = c->GetNextElement()) {
    if (c->GetText() && c->IsVisible() && matches(c->GetText())) return c;
    if (CGenericControl* inner = findText(c, matches)) return inner;
  }
  return nullptr;
}

bool namesLink(std::wstring const& text, fs::path const& link) {
  const std::wstring ending = L" lies behind the link " + util::STR2WSTR(link.string()) + L".";
  return text.ends_with(ending);
}

void ExpectSummaryNamesLink(ux2::Dialog& wizard, fs::path const& link) {
  CGenericControl* shown = findText(wizard.backer(), [](std::wstring const& t) {
    return t.starts_with(L"Refused: ") || t.starts_with(L"\u2026");
  });
  ASSERT_NE(shown, nullptr);
  const std::wstring text = shown->GetText();
  int w = 0, h = 0;
  MacControlDC::GetTextSize(shown, text.c_str(), 4, w, h, false);
  EXPECT_LE(w, 450) << Utf8(text);
  // The tool tip: the whole refusal on its first line, whose end the line shows.
  const std::wstring tip = shown->GetToolTip(nullptr);
  const std::wstring first = tip.substr(0, tip.find(L'\n'));
  EXPECT_TRUE(first.starts_with(L"Refused: ")) << Utf8(tip);
  EXPECT_TRUE(namesLink(first, link)) << Utf8(tip);
  // A shortened line is an ellipsis plus the tail of the refusal: with the ellipsis dropped, the
  // rest must end the tip's first line. An unshortened line must match that end as it stands.
  EXPECT_TRUE(first.ends_with(text.starts_with(L"\u2026") ? text.substr(1) : text)) << Utf8(text);
  EXPECT_TRUE(tip.ends_with(L"click Retry.")) << Utf8(tip);
}

}  // namespace uitest
