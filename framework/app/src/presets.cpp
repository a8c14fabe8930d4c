// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/presets.h"

#include <limits>

#include "app/application_links.h"
#include "foundation/value_file.h"

// Writes a preset as an RDF document and reads it back, with ID, name, group and description
// stored beside the values that CValueDataList handles. When writing, a value found under the
// application's ID key replaces the preset's ID. When reading, an ID of zero is replaced by one
// taken from the file name or, failing that, a generated one.
VT_NAMESPACE_BEGIN

namespace {

long long generatedId() {
#if defined(VT_INSTALLER_BUILD)
  return CValueDataList::GenerateUniqueId();
#else
  return CValueListGlobalsInternal::GenerateUniqueId();
#endif
}

}  // namespace

long long CPreset::GetPresetIDKey() const {
  auto* key = ApplicationLinks().getPresetIDKey;
  return (m_app && key) ? key(m_app) : 0;
}

// Takes the digits just before a .qfs ending, in either letter case: "Sky012.QFS" gives 12. A name
// with another ending or without such digits gets a generated ID.
long long CPreset::GetCustomPresetId() const {
  const std::wstring& name = m_fileName;
  if (name.size() < 4) return generatedId();
  std::wstring ext = name.substr(name.size() - 4);
  for (wchar_t& c : ext)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  if (ext != L".qfs") return generatedId();
  size_t start = name.size() - 4;
  while (start > 0 && name[start - 1] >= L'0' && name[start - 1] <= L'9') --start;
  if (start == name.size() - 4) return generatedId();
  long long id = 0;
  for (size_t i = start; i < name.size() - 4; ++i) {
    const int digit = name[i] - L'0';
    // Tests before multiplying, since signed overflow is undefined. A number too large for long
    // long becomes the largest one.
    if (id > (std::numeric_limits<long long>::max() - digit) / 10)
      return std::numeric_limits<long long>::max();
    id = id * 10 + digit;
  }
  return id;
}

bool CPreset::ToXML(std::wstring& text, CValueList const* definitions, int filter) {
  if (CValueData const* keyed = FindValue(GetPresetIDKey())) SetId(keyed->GetInt());

  auto const& P = XMLFormatter::ValuePrefix;
  std::wstring doc;
  XMLFormatter::OpenRDF(doc);
  XMLFormatter::OpenRDFDocument(doc, P, XMLFormatter::FilterAddress());
  std::wstring id;
  // Only the low 32 bits are written, as a signed number: 4294967295 goes out as -1.
  XMLFormatter::IntToString(id, static_cast<int32_t>(static_cast<uint32_t>(GetId())));
  XMLFormatter::Node(doc, P, L"ID", id, false);
  XMLFormatter::Node(doc, P, L"Name", m_name, true);
  XMLFormatter::Node(doc, P, L"Group", m_group, true);
  XMLFormatter::Node(doc, P, L"Description", m_description, true);
  text += doc;

  const bool result = CValueDataList::ToXML(text, definitions, filter);
  XMLFormatter::CloseRDFDocument(text);
  XMLFormatter::CloseNode(text, XMLFormatter::RdfPrefix, XMLFormatter::RdfNode);
  return result;
}

bool CPreset::FromXML(std::wstring const& text, CValueList* definitions) {
  if (!CValueDataList::FromXML(text, definitions)) return false;
  auto const& P = XMLFormatter::ValuePrefix;
  std::wstring id;
  XMLFormatter::GetTagText(id, text, P, L"ID");
  XMLFormatter::GetTagText(m_name, text, P, L"Name");
  XMLFormatter::GetTagText(m_group, text, P, L"Group");
  XMLFormatter::GetTagText(m_description, text, P, L"Description");
  SetId(valuetext::ParseLow32(id));
  // Needs m_fileName to be set before the call if the file name is to supply the ID.
  if (GetId() == 0) SetId(GetCustomPresetId());
  return !m_name.empty();
}

VT_NAMESPACE_END
