// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Presets: a named set of value data with a group and a description, kept
// in a ".qfs" file. The document carries the header elements ID (verbatim),
// Name, Group and Description (CDATA), then the filtered value elements
// (value_file.h). A preset without an ID takes the number that ends its file
// name ("Warm 12.qfs" gives 12), else a generated identifier.

#include <string>

#include "foundation/namespace.h"
#include "foundation/value.h"

VT_NAMESPACE_BEGIN

class CApplication;

class CPreset : public CValueDataList {
public:
  CPreset() = default;
  CPreset(CPreset const&) = default;
  CPreset& operator=(CPreset const&) = default;
  CPreset(CPreset&&) = default;
  CPreset& operator=(CPreset&&) = default;
  ~CPreset() override = default;

  bool ToXML(std::wstring& text, CValueList const* definitions, int filter) override;
  // True when the preset has a name afterwards; false, header untouched,
  // when the document holds no value of the definitions.
  bool FromXML(std::wstring const& text, CValueList* definitions) override;

  virtual CApplication* GetApplication() const { return m_app; }
  virtual void SetApplication(CApplication* app) { m_app = app; }
  virtual const wchar_t* GetName() const { return m_name.c_str(); }
  virtual void SetName(const wchar_t* name) { m_name = name ? name : L""; }
  virtual void SetName(std::wstring const& name) { m_name = name; }
  virtual const wchar_t* GetGroupName() const { return m_group.c_str(); }
  virtual void SetGroupName(const wchar_t* name) { m_group = name ? name : L""; }
  virtual void SetGroupName(std::wstring const& name) { m_group = name; }
  virtual const wchar_t* GetDescription() const { return m_description.c_str(); }
  virtual void SetDescription(const wchar_t* text) { m_description = text ? text : L""; }
  virtual void SetDescription(std::wstring const& text) { m_description = text; }
  virtual const wchar_t* GetFileName() const { return m_fileName.c_str(); }
  virtual void SetFileName(const wchar_t* name) { m_fileName = name ? name : L""; }
  virtual void SetFileName(std::wstring const& name) { m_fileName = name; }
  virtual bool IsPredefined() const { return m_predefined; }
  virtual void SetPredefined(bool predefined) { m_predefined = predefined; }

  // The identifier of the value whose integer becomes the preset identifier
  // when written (the application's answer; 0 without one).
  long long GetPresetIDKey() const;
  long long GetCustomPresetId() const;

private:
  CApplication* m_app = nullptr;
  std::wstring m_name;
  std::wstring m_group;
  std::wstring m_description;
  std::wstring m_fileName;
  bool m_predefined = false;
};

VT_NAMESPACE_END
