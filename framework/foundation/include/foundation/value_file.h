// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The RDF/XML dialect of value files (preferences, presets).
//
// Documents are wide strings. The writer emits a fixed layout with CR LF line
// ends, no indentation, no declaration and no escaping; text that may hold
// markup goes in a CDATA section. The reader is a search for exact,
// case-sensitive tag strings: no nesting is followed, no entity decoded, so
// foreign or hostile input can only make elements "not found". Numbers read
// as the digits before the first other character (0 when none); integers
// beyond the value's limits are clamped to them.
//
//   <rdf:RDF xmlns:rdf="...">
//   <rdf:Document rdf:about="" xmlns:qfs="<address>">
//   <qfs:Header>text or <![CDATA[text]]></qfs:Header>      (per document kind)
//   <qfs:VM_<id>>
//   <rdf:Seq>
//   <rdf:_1><key>,<int></rdf:_1>                           (map, ascending key)
//   </rdf:Seq>
//   </qfs:VM_<id>>
//   </rdf:Document></rdf:RDF>                              (no line end)
//
// Identifiers are written as their low 32 bits, signed; map keys in full
// (64-bit), as they are read. Readers
// also accept <qfs:V_<id>>int</qfs:V_<id>> and the value's alternate tag.

#include <string>
#include <string_view>

#include "foundation/namespace.h"
#include "foundation/value.h"

VT_NAMESPACE_BEGIN

class XMLFormatter {
public:
  static const std::wstring RdfPrefix;
  static const std::wstring RdfUri;
  static const std::wstring RdfNode;
  static const std::wstring RdfDocument;
  static const std::wstring RdfSeq;
  static const std::wstring RdfLi;

  // The system's element prefix and its namespace addresses.
  static const std::wstring ValuePrefix;
  static const std::wstring BaseAddress;
  static std::wstring PrefsAddress() { return BaseAddress + L"/BV/2.0/prefs/"; }
  static std::wstring FilterAddress() { return BaseAddress + L"/BV/2.0/filter/"; }

  static void IntToString(std::wstring& text, int32_t value);
  static void NodeFullName(std::wstring& text, std::wstring_view prefix, std::wstring_view name);
  static void OpenRDF(std::wstring& text);
  static void OpenRDFDocument(std::wstring& text, std::wstring_view prefix,
                              std::wstring_view address);
  static void OpenNode(std::wstring& text, std::wstring_view prefix, std::wstring_view name);
  static void CloseNode(std::wstring& text, std::wstring_view prefix, std::wstring_view name);
  static void Node(std::wstring& text, std::wstring_view prefix, std::wstring_view name,
                   std::wstring_view value, bool cdata);
  static void Node(std::wstring& text, std::wstring_view prefix, std::wstring_view name,
                   int32_t value);
  static void CloseRDFDocument(std::wstring& text);

  // The text between the first opening and the first closing tag of the
  // element, CDATA removed; false (out untouched) when either is missing or
  // the closing tag comes first.
  static bool GetTagText(std::wstring& out, std::wstring_view text, std::wstring_view prefix,
                         std::wstring_view name);
  static void UpwrapCDATA(std::wstring& out, std::wstring_view text);
};

// Decimal parsing of the reader: leading white space and one sign allowed,
// stops at the first other character, no digits gives 0.
namespace valuetext {
// Saturates at the 64-bit limits.
long long ParseSaturated(std::wstring_view text);
// The low 32 bits of the number, read as signed.
int32_t ParseLow32(std::wstring_view text);
}  // namespace valuetext

// Writes and reads one value. Both pointers are borrowed.
class CValueSerializer {
public:
  virtual ~CValueSerializer() = default;

  virtual CValueData* GetValueData() const { return m_data; }
  virtual void SetValueData(CValueData* data) { m_data = data; }
  virtual CValue* GetMasterValue() const { return m_master; }
  virtual void SetMasterValue(CValue* master) { m_master = master; }
  // Appends the value element (nothing for an empty map); false without data.
  virtual bool ToXML(std::wstring& text);
  // Reads the value from a whole document; true when it was found.
  virtual bool FromXML(std::wstring const& text);

private:
  CValueData* m_data = nullptr;
  CValue* m_master = nullptr;
};

VT_NAMESPACE_END
