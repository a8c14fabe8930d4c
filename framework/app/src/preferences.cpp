// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/preferences.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include "foundation/file.h"
#include "foundation/folder.h"
#include "foundation/strings.h"
#include "foundation/value_file.h"

namespace fs = std::filesystem;

VT_NAMESPACE_BEGIN

namespace {

#if defined(VT_INSTALLER_BUILD)
constexpr std::wstring_view kFamily = L"aa";
constexpr std::wstring_view kVersion = L"bb";
#else
constexpr std::wstring_view kFamily = L"Quillmere";
constexpr std::wstring_view kVersion = L"3.0";
#endif

fs::path ensureFolder(std::wstring_view file, std::wstring_view extension) {
  return util::folder::EnsureUserPreferencesFolder(L"Settings", file, extension, L"Vantrel",
                                                   kFamily, kVersion);
}

CPreferences::PresetLocation asLocation(fs::path const& folder) {
#if defined(VT_INSTALLER_BUILD)
  return folder;
#else
  return util::STR2WSTR(folder.string());
#endif
}

// The preferences folder, created when missing.
CPreferences::PresetLocation preferencesFolder() { return asLocation(CPreferencesFile().GetPreferencesPath()); }

// The preferences folder's name, creating nothing: what the record's own
// steps use, since they run under the preferences lock, where no file-system
// work belongs. Load and Save create the folder before they lock.
CPreferences::PresetLocation namedPreferencesFolder() {
  const auto base = util::folder::GetUserSupportFolderPath();
  if (!base) return {};
  return asLocation(*base / "Vantrel" / util::WSTR2STR(std::wstring(kFamily)) / util::WSTR2STR(std::wstring(kVersion)) /
                    "Settings");
}

// Default() with the folder already found.
void defaultLocation(CPreferences& prefs, CPreferences::PresetLocation const& folder) {
#if !defined(VT_INSTALLER_BUILD)
  if (folder.empty()) return;
#endif
  prefs.SetPresetLocation(folder);
}

std::optional<int32_t> currentInt(CPreferences const& prefs, const char (&code)[5]) {
  CValue const* v = prefs.FindValue(MakePrefId(code));
  if (!v) return std::nullopt;
  return v->GetInt();
}

#if !defined(VT_INSTALLER_BUILD)
// UTF-8 as written by Save. A damaged byte or a NUL must not cost the rest of
// the document (the strict converter gives nothing for any flaw), so each
// becomes U+FFFD and reading goes on.
std::wstring decodeUtf8(std::string const& bytes) {
  constexpr wchar_t kReplacement = 0xFFFD;
  std::wstring out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b == 0) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    }
    size_t k = 1;
    for (; len && k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k)
      cp = (cp << 6) | (p[i + k] & 0x3F);
    if (len == 0 || k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      i += len == 0 ? 1 : k;
      continue;
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += len;
  }
  return out;
}
#endif

// The file's document ("" when there is none or it cannot be read).
std::wstring readDocument(fs::path const& path) {
#if defined(VT_INSTALLER_BUILD)
  return util::file::ReadTextW(path, 0);
#else
  return decodeUtf8(util::file::ReadText(path, 0));
#endif
}

bool writeDocument(fs::path const& path, std::wstring const& text) {
#if defined(VT_INSTALLER_BUILD)
  return util::file::WriteTextW(path, text);
#else
  // A character with no UTF-8 form empties the text, and a U+0000 cuts it;
  // either way the former file is worth more than a broken one.
  const std::string bytes = util::WSTR2STR(text);
  if (!std::string_view(bytes).ends_with("</rdf:RDF>")) return false;
  return util::file::WriteText(path, bytes);
#endif
}

// An exclusive lock on the preferences folder across processes, for as long
// as it lives; after kLockWait it goes on unguarded rather than hang on a
// process that keeps it.
class FolderLock {
 public:
  explicit FolderLock(fs::path const& folder) : _fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (_fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(_fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FolderLock() {
    if (_fd >= 0) ::close(_fd);  // releases the lock
  }
  FolderLock(FolderLock const&) = delete;
  FolderLock& operator=(FolderLock const&) = delete;

 private:
  static constexpr auto kLockWait = std::chrono::seconds(5);
  int _fd;
};

}  // namespace

void CPreferences::Default() { defaultLocation(*this, preferencesFolder()); }

bool CPreferences::ToXML(std::wstring& text) const {
  std::wstring doc;
  XMLFormatter::OpenRDF(doc);
  XMLFormatter::OpenRDFDocument(doc, XMLFormatter::ValuePrefix, XMLFormatter::PrefsAddress());
  const PresetLocation folder = namedPreferencesFolder();
#if defined(VT_INSTALLER_BUILD)
  const bool atDefault = m_presetLocation == folder;
  const std::wstring location = atDefault ? std::wstring() : m_presetLocation.wstring();
#else
  const bool atDefault = m_presetLocation == folder;
  const std::wstring location = atDefault ? std::wstring() : m_presetLocation;
#endif
  XMLFormatter::Node(doc, XMLFormatter::ValuePrefix, L"PresetLocation", location, true);
  text += doc;
  const bool result = CValueList::ToXML(text);
  XMLFormatter::CloseRDFDocument(text);
  XMLFormatter::CloseNode(text, XMLFormatter::RdfPrefix, XMLFormatter::RdfNode);
  return result;
}

bool CPreferences::FromXML(std::wstring const& text) {
  CValueList::FromXML(text);
  std::wstring location;
  const bool found =
      XMLFormatter::GetTagText(location, text, XMLFormatter::ValuePrefix, L"PresetLocation");
#if defined(VT_INSTALLER_BUILD)
  if (!found || location.empty())
    m_presetLocation = namedPreferencesFolder();
  else
    m_presetLocation = fs::path(location);
#else
  if (found) m_presetLocation = location;
  if (m_presetLocation.empty()) m_presetLocation = namedPreferencesFolder();
#endif
  return true;
}

uint32_t CPreferences::GetCollapsedGroups() const {
  return static_cast<uint32_t>(currentInt(*this, "prCg").value_or(0));
}
int32_t CPreferences::GetColorTheme() const { return currentInt(*this, "prTm").value_or(0); }
int32_t CPreferences::GetBlackThemeLight() const { return currentInt(*this, "prBl").value_or(0); }
int32_t CPreferences::GetPreviewBgColor() const { return currentInt(*this, "prPb").value_or(0); }
int32_t CPreferences::GetThumbBgColor() const { return currentInt(*this, "prTb").value_or(0); }
int32_t CPreferences::GetWindowZoomed() const { return currentInt(*this, "prWz").value_or(0); }

float CPreferences::GetJpegQuality() const {
  CValue const* v = FindValue(MakePrefId("prJp"));
  if (!v || v->GetMaxValue() == 0) return 0.0f;
  return static_cast<float>(v->GetInt()) / static_cast<float>(v->GetMaxValue());
}

uint16_t CPreferences::GetTiffCoompMode() const {
  const std::optional<int32_t> mode = currentInt(*this, "prTC");
  if (!mode) return 1;
  if (*mode == 0) return 0;
  return *mode == 2 ? 8 : 1;
}

fs::path CPreferencesFile::GetPreferencesPath() const { return ensureFolder(L"", L""); }

fs::path CPreferencesFile::GetPreferencesFilePath() const {
  return ensureFolder(L"Preferences", L"xml");
}

bool CPreferencesFile::Load(CPreferences* prefs, std::mutex* guard) const {
  if (!prefs) return false;
  try {
    // The folder is made before the lock is taken.
    const CPreferences::PresetLocation folder = preferencesFolder();
    const fs::path path = GetPreferencesFilePath();
    std::unique_lock<std::mutex> lock;
    if (guard) lock = std::unique_lock<std::mutex>(*guard);
    defaultLocation(*prefs, folder);
    if (lock) lock.unlock();
    if (path.empty()) return false;
    const std::wstring text = readDocument(path);
    if (text.empty()) return false;

    if (guard) lock = std::unique_lock<std::mutex>(*guard);
    return prefs->FromXML(text);
  } catch (...) {
    // Out of memory on a huge file: the record keeps what it had.
    return false;
  }
}

bool CPreferencesFile::Save(CPreferences* prefs, std::mutex* guard) const {
  if (!prefs) return false;
  try {
    const fs::path path = GetPreferencesFilePath();
    if (path.empty()) return false;
    std::wstring text;
    {
      std::unique_lock<std::mutex> lock;
      if (guard) lock = std::unique_lock<std::mutex>(*guard);
      prefs->ToXML(text);
    }
    return writeDocument(path, text);
  } catch (...) {
    return false;
  }
}

bool CPreferencesFile::SaveChanges(CPreferences* prefs, CValueList const& base, CValueList const& edited,
                                   std::mutex* guard) const {
  if (!prefs) return false;
  auto locked = [guard] { return guard ? std::unique_lock<std::mutex>(*guard) : std::unique_lock<std::mutex>(); };
  // The values this process changed, whatever else the file holds.
  auto apply = [&] {
    for (CValue const& v : edited) {
      CValue const* before = base.FindValue(v.GetId());
      CValue* now = prefs->FindValue(v.GetId());
      if (now && (!before || !before->EqualsTo(v))) now->AssignValueData(v);
    }
  };
  try {
    const fs::path path = GetPreferencesFilePath();
    if (path.empty()) {
      auto lock = locked();
      apply();
      return false;
    }
    // Other processes' saves wait meanwhile, so none is lost between the
    // read and the write.
    const FolderLock fileLock(path.parent_path());
    const std::wstring stored = readDocument(path);
    std::wstring text;
    {
      auto lock = locked();
      if (!stored.empty()) prefs->FromXML(stored);
      apply();
      prefs->ToXML(text);
    }
    return writeDocument(path, text);
  } catch (...) {
    return false;
  }
}

VT_NAMESPACE_END
