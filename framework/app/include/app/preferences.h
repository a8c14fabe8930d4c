// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The user's preferences record and the preferences file.
//
// CPreferences is a value list plus the folder of the user's presets. The
// file, Preferences.xml in Vantrel/Quillmere/3.0/Settings of the user's
// Application Support folder, is shared by every video plug-in of the family
// and holds the record's RDF/XML document as UTF-8 (the installer build:
// Vantrel/aa/bb/Settings, raw little-endian UTF-32). Values read from it are
// clamped to the record's limits; values it lacks keep what they had.
//
// The file is replaced whole and atomically, so an interrupted save leaves
// the former file. Several processes may save it: Save writes the whole
// record (the last writer winning), SaveChanges only what changed. Nothing
// watches it: another process's save is seen at the next load or
// SaveChanges.
//
// Load and Save take an optional mutex that guards the live record (the
// application object's preferences mutex, under which other threads copy
// it); it must not be held by the caller. File input and output happen
// outside it.

#include <filesystem>
#include <mutex>
#include <string>

#include "foundation/namespace.h"
#include "foundation/value.h"

VT_NAMESPACE_BEGIN

class CApplication;

// 'prGp' packs to 0x70724770: four characters, big-endian, in the low 32 bits.
constexpr long long MakePrefId(const char (&code)[5]) {
  return (static_cast<long long>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<long long>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<long long>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<long long>(static_cast<unsigned char>(code[3]));
}

class CPreferences : public CValueList {
public:
#if defined(VT_INSTALLER_BUILD)
  using PresetLocation = std::filesystem::path;
#else
  using PresetLocation = std::wstring;
#endif

  CPreferences() = default;
  CPreferences(CPreferences const&) = default;
  CPreferences& operator=(CPreferences const&) = default;
  ~CPreferences() override = default;

  bool ToXML(std::wstring& text) const override;
  bool FromXML(std::wstring const& text) override;
  virtual CApplication* GetApplication() const { return m_app; }
  virtual void SetApplication(CApplication* app) { m_app = app; }

  // The preset location becomes the preferences folder (plug-in builds:
  // unchanged when that folder cannot be had).
  void Default();

  PresetLocation const& GetPresetLocation() const { return m_presetLocation; }
  void SetPresetLocation(PresetLocation location) { m_presetLocation = std::move(location); }

  uint32_t GetCollapsedGroups() const;
  int32_t GetColorTheme() const;
  int32_t GetBlackThemeLight() const;
  int32_t GetPreviewBgColor() const;
  int32_t GetThumbBgColor() const;
  int32_t GetWindowZoomed() const;
  // 0 when there is no 'prJp' value or its maximum is 0.
  float GetJpegQuality() const;
  uint16_t GetTiffCoompMode() const;

private:
  CApplication* m_app = nullptr;
  PresetLocation m_presetLocation;
};

class CPreferencesFile {
public:
  // The Settings folder (created); empty when it cannot be had.
  std::filesystem::path GetPreferencesPath() const;
  // The preferences file's path (folders created); empty when unavailable.
  std::filesystem::path GetPreferencesFilePath() const;

  // Defaults the preset location, then reads the file into the record.
  // False (values untouched) when there is no folder or no readable,
  // non-empty file.
  bool Load(CPreferences* prefs, std::mutex* guard = nullptr) const;
  // Writes the record's document; false when nothing was written, and then
  // the former file is left as it was.
  bool Save(CPreferences* prefs, std::mutex* guard = nullptr) const;
  // Stores what one process changed and keeps what others saved meanwhile:
  // under a lock on the preferences folder (held across processes), the
  // file is read again into the record, the values of `edited` that differ
  // from `base` are set in it, and the record is written. The record gets
  // those values even when nothing could be written (false then).
  bool SaveChanges(CPreferences* prefs, CValueList const& base, CValueList const& edited,
                   std::mutex* guard = nullptr) const;
};

VT_NAMESPACE_END
