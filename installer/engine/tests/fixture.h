// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A fake machine for the engine tests, below a root whose own name is
// hostile to shells (quotes, $, backquote, ;, &, |, backslash, a newline,
// blanks, a leading -), so every machine folder, log and temp path the
// scripts carry is too. The test program's environment makes it before the
// first test and keeps it as the active folder root: the installer's
// caches are built on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_root.h"
#include "platform/applescript.h"

namespace enginetest {

namespace fs = std::filesystem;
using insttest::Layout;

Layout const& Machine();

// Names each test pushes through the scripts.
extern const std::vector<std::string> kHostileNames;

struct Scripted : vtplatform::applescript::Responder {
  bool grant = true;
  bool finder = true;
  int prompts = 0;
  bool grantAdministrator() override {
    ++prompts;
    return grant;
  }
  bool allowFinder() override { return finder; }
};

// Each test leaves the fake root as it found it: what it added (links
// included, never followed) is removed, folders it removed or replaced
// are made again with their modes.
class FakeRootTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Layout const& machine() const { return Machine(); }
  Scripted& responder() { return *_responder; }

 private:
  std::shared_ptr<Scripted> _responder;
  std::map<fs::path, unsigned> _found;  // path below the root -> lstat mode
};

// No file named "pwned" anywhere below `folder` or in the working folder.
void ExpectNoMarker(fs::path const& folder);

// Every entry of "/" outside the fake root: mode and owner, and for files
// size and modification time. Of the trees other processes change all the
// time (kernel file systems, temporary, build, log and package trees, the
// users' homes) only the entries whose names this installer could leave
// (Vantrel, trash, the tests' marker) are taken; of the real home's Vantrel
// folders, which the plug-ins of other tests fill, only the installer's
// log folders.
std::map<std::string, std::string> OutsideTree();

// That every entry of OutsideTree is as in `before`; a failure names each
// entry that is new, gone or changed.
void ExpectSameOutsideTree(std::map<std::string, std::string> const& before);

}  // namespace enginetest
