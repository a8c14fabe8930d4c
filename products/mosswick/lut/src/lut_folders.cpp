// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "lut/lut_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/video_application.h"
#include "foundation/folder.h"
#include "foundation/json.h"
#include "foundation/strings.h"

namespace fs = std::filesystem;

// Turns the user's per-host folder list into .cube file texts. LUTFolderRepresentations reads a
// JSON list from the preferences folder through ReadRegularFileText; LUTManager::IterateLUTFiles
// walks the listed folders, reads matching files the same way and hands path and text to a
// callback. Failures to read or parse end in empty strings or shorter lists, so callers can't tell
// a missing file from an empty one.
VT_NAMESPACE_BEGIN
namespace {

constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Ignores ASCII case, so "Look.CUBE" passes. A file named just ".cube" has no extension by
// std::filesystem's rules and is turned down.
bool hasCubeExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = asciiLower(c);
  return ext == ".cube";
}

}  // namespace

std::string LUTFolderListFileName(int hostKind) {
  switch (hostKind) {
    case 0:
      return "AEXluts.json";
    case 1:
      return "PPRluts.json";
    case 2:
      return "FPXluts.json";
    case 3:
      return "DVCluts.json";
    default:
      return "luts.json";
  }
}

fs::path LUTFolderListPath() {
  const std::string name = LUTFolderListFileName(CVideoApplication::_host.load());
  return util::folder::EnsureUserPreferencesFolder(L"Prefs", util::STR2WSTR(name), L"", L"Vantrel", L"Quillmere",
                                                   L"Mosswick3");
}

std::string ReadRegularFileText(const fs::path& path, std::int64_t maxBytes) {
  if (path.empty()) return {};
  try {
    // Non-blocking open: a pipe with no writer must not hold the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    std::string text;
    struct stat st {};
    // Checking the open descriptor rather than the path ties the checks to the file that is read.
    // O_RDONLY can also open a directory or a pipe; S_ISREG turns these down.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes;
    if (ok) {
      // Read to the end, never past the cap: the file may change size.
      text.resize(static_cast<std::size_t>(st.st_size));
      std::size_t have = 0;
      while (ok) {
        // A file of steady size gets here with a full buffer too: 100 bytes grow it to 4296, and
        // the next read returns 0 and ends the loop.
        if (have == text.size()) {
          // At the cap the buffer can't grow, so one spare byte is tried: end of file accepts the
          // text, a further byte or an error rejects it.
          if (static_cast<std::int64_t>(text.size()) >= maxBytes) {
            char probe;
            ssize_t n;
            do {
              n = ::read(fd, &probe, 1);
            } while (n < 0 && errno == EINTR);
            ok = n == 0;
            break;
          }
          text.resize(std::min<std::size_t>(static_cast<std::size_t>(maxBytes), text.size() * 2 + 4096));
        }
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0) {
          // After EINTR ok stays true and the read is tried again; another error drops what was
          // read.
          if (errno != EINTR) ok = false;
          continue;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
      }
      text.resize(have);
    }
    ::close(fd);
    return ok ? text : std::string();
  } catch (...) {
    return {};
  }
}

std::vector<ui::PathRepresentation> LUTFolderRepresentations() {
  std::vector<ui::PathRepresentation> folders;
  try {
    const fs::path listPath = LUTFolderListPath();
    if (listPath.empty()) return folders;
    const std::string text = ReadRegularFileText(listPath, kMaxLUTFolderListBytes);
    if (text.empty()) return folders;
    vt::json::basic_json<char> reader;
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    const auto parsed = reader._parse_top(cursor, end);
    if (parsed.error != 0) return folders;
    const auto& top = parsed.value;
    const auto& files = top["files"];
    if (files.index() != 2) return folders;
    for (const auto& element : files.values()) {
      try {
        folders.emplace_back(element["path"].to_string(), element["base"].to_string());
      } catch (...) {
        // An entry that throws ends the list; those before it stay.
        break;
      }
    }
  } catch (...) {
  }
  return folders;
}

bool LUTManager::IterateLUTFiles(const std::function<bool(const fs::path&, const std::string&)>& callback) {
  if (!callback) return true;
  // Counts files the callback took, over all folders together.
  int accepted = 0;
  for (const auto& folder : LUTFolderRepresentations()) {
    ui::IterateFilesInFolder(folder, [&](const fs::path& file) {
      try {
        if (accepted >= kMaxLUTFilesPerLoad) return false;
        if (!hasCubeExtension(file)) return true;
        // An unreadable file gives an empty text, which still goes to the callback.
        const std::string text = ReadRegularFileText(file, kMaxCubeFileBytes);
        const bool taken = callback(file, text);
        if (taken) ++accepted;
        return taken;
      } catch (...) {
        return false;
      }
    });
  }
  return true;
}

VT_NAMESPACE_END
