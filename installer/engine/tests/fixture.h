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

#include "platform/applescript.h"

namespace enginetest {

namespace fs = std::filesystem;

struct Layout {
  fs::path root;
  fs::path apps() const { return root / "opt"; }
  fs::path userSupport() const { return root / "home/.local/share"; }
  fs::path caches() const { return root / "home/.cache"; }
  fs::path localSupport() const { return root / "usr/share"; }
  fs::path aepp() const { return localSupport() / "Adobe/Common/Plug-ins/7.0/MediaCore"; }
  fs::path ofx() const { return root / "usr/OFX/Plugins"; }
  fs::path fpx() const { return localSupport() / "Final Cut Pro/Templates.localized/Effects.localized"; }
  fs::path trash() const { return userSupport() / "Trash/files"; }
};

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

class FakeRootTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Layout const& machine() const { return Machine(); }
  Scripted& responder() { return *_responder; }

 private:
  std::shared_ptr<Scripted> _responder;
};

// No file named "pwned" anywhere below `folder` or in the working folder.
void ExpectNoMarker(fs::path const& folder);

// Type, size, mode and modification time of every entry below the folders
// this machine's users and system keep (all of "/" but the kernel's file
// systems and the busy build, cache and temporary trees, whose top level
// only is taken), leaving out the fake root.
std::map<std::string, std::string> OutsideTree();

}  // namespace enginetest
