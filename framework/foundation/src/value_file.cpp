// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/value_file.h"

#include <limits>
#include <unordered_map>

// Writes setting values as RDF-flavoured XML text and reads them back by searching for exact tags,
// without a general XML parser. XMLFormatter appends and finds tags, and CValueSerializer moves
// one value between its map and the text. The serializer needs its data pointer set before
// writing, and its master pointer as well before reading, since the master supplies the range for
// clamping. The list classes run one serializer over their elements, matching text to values by
// the id in the tag name.
VT_NAMESPACE_BEGIN

const std::wstring XMLFormatter::RdfPrefix = L"rdf";
const std::wstring XMLFormatter::RdfUri = L"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::wstring XMLFormatter::RdfNode = L"RDF";
const std::wstring XMLFormatter::RdfDocument = L"Document";
const std::wstring XMLFormatter::RdfSeq = L"Seq";
const std::wstring XMLFormatter::RdfLi = L"li";
const std::wstring XMLFormatter::ValuePrefix = L"qfs";
const std::wstring XMLFormatter::BaseAddress = L"http://ns.vantrel.com";

namespace {

constexpr std::wstring_view kLineEnd = L"\r\n";
constexpr std::wstring_view kCdataOpen = L"<![CDATA[";
constexpr std::wstring_view kCdataClose = L"]]>";

int32_t low32(long long v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

bool isSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// Sign and digits after leading white space; `digits` is empty when none.
struct Number {
  bool negative = false;
  std::wstring_view digits;
};

Number scanNumber(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  Number n;
  // A sign with no digits after it leaves digits empty, which both parsers below turn into 0.
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) n.negative = text[i++] == L'-';
  const size_t start = i;
  while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') ++i;
  n.digits = text.substr(start, i - start);
  return n;
}

// The name carries the id's low 32 bits as a signed number: id 3000000000 with stem VM_ gives
// VM_-1294967296. Reader and writer both build names here, so they agree on it.
std::wstring tagName(std::wstring_view stem, long long id) {
  std::wstring name(stem);
  XMLFormatter::IntToString(name, low32(id));
  return name;
}

// Clamped as the reader specifies: above the maximum gives the maximum, then
// at or below the minimum gives the minimum.
int32_t clampToMaster(long long v, CValue const& master) {
  if (v > master.GetMaxValue()) v = master.GetMaxValue();
  // Must come second, so that the minimum wins if the range is inverted: 5 with minimum 10 and
  // maximum 3 becomes 3, then 10.
  if (v <= master.GetMinValue()) v = master.GetMinValue();
  return static_cast<int32_t>(v);
}

// First positions of <rdf:_n> and </rdf:_n> for every n in one pass, so that a
// long sequence is read in linear time. Only the canonical spelling of n (no
// sign, no leading zero) names an item, as an exact tag search would find it.
class ItemIndex {
public:
  // Keeps a view, not a copy, so the text passed in must outlive the index.
  explicit ItemIndex(std::wstring_view text) : _text(text) {
    scan(L"<rdf:_", _open);
    scan(L"</rdf:_", _close);
  }

  // Item n's text, CDATA removed; false when the item is missing.
  bool item(long long n, std::wstring& out) const {
    auto o = _open.find(n);
    auto c = _close.find(n);
    if (o == _open.end() || c == _close.end()) return false;
    const size_t textStart = o->second.second;
    const size_t closeStart = c->second.first;
    // A closing tag that lies before the end of its opening tag makes the item count as missing,
    // which also keeps the length below from going negative.
    if (o->second.first >= closeStart || textStart > closeStart) return false;
    XMLFormatter::UpwrapCDATA(out, _text.substr(textStart, closeStart - textStart));
    return true;
  }

private:
  using Positions = std::unordered_map<long long, std::pair<size_t, size_t>>;

  void scan(std::wstring_view marker, Positions& into) {
    for (size_t pos = _text.find(marker); pos != std::wstring_view::npos;
         pos = _text.find(marker, pos + marker.size())) {
      size_t i = pos + marker.size();
      if (i >= _text.size() || _text[i] < L'1' || _text[i] > L'9') continue;
      long long n = 0;
      int count = 0;
      // Eighteen digits always fit in 64 bits. A longer number stops the loop on a digit, fails
      // the test for the closing bracket below, and is skipped.
      while (i < _text.size() && _text[i] >= L'0' && _text[i] <= L'9' && count < 18) {
        n = n * 10 + (_text[i] - L'0');
        ++i, ++count;
      }
      if (i >= _text.size() || _text[i] != L'>') continue;
      // Stores where the tag starts and where the text after it begins. emplace leaves an existing
      // entry alone, so the first of several equal tags counts.
      into.emplace(n, std::make_pair(pos, i + 1));
    }
  }

  std::wstring_view _text;
  Positions _open;
  Positions _close;
};

}  // namespace

namespace valuetext {

// Parses a decimal number and stops at its limits instead of wrapping. Text without digits gives
// 0, and anything after the digits is ignored.
long long ParseSaturated(std::wstring_view text) {
  const Number n = scanNumber(text);
  constexpr unsigned long long limit = std::numeric_limits<long long>::max();
  unsigned long long magnitude = 0;
  // Checked before each step: one more digit could wrap an unsigned 64-bit
  // magnitude past the limit and back below it.
  for (wchar_t d : n.digits) {
    const unsigned digit = static_cast<unsigned>(d - L'0');
    // Lets the magnitude reach limit + 1 and no further. For 9223372036854775808 the last step
    // compares 922337203685477580 with (limit + 1 - 8) / 10, which is equal, so the digit is
    // accepted.
    if (magnitude > (limit + 1 - digit) / 10) {
      magnitude = limit + 1;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  // A magnitude of limit + 1 is exactly the smallest negative number, but it has no positive
  // signed form to negate, so that case is returned as a constant.
  if (n.negative) return magnitude > limit ? std::numeric_limits<long long>::min()
                                           : -static_cast<long long>(magnitude);
  return magnitude > limit ? std::numeric_limits<long long>::max()
                           : static_cast<long long>(magnitude);
}

// Keeps the low 32 bits instead of saturating: 4294967297 gives 1. The arithmetic is unsigned so
// that wrapping is well defined.
int32_t ParseLow32(std::wstring_view text) {
  const Number n = scanNumber(text);
  uint32_t v = 0;
  for (wchar_t d : n.digits) v = v * 10u + static_cast<uint32_t>(d - L'0');
  return static_cast<int32_t>(n.negative ? 0u - v : v);
}

}  // namespace valuetext

void XMLFormatter::IntToString(std::wstring& text, int32_t value) {
  text += std::to_wstring(value);
}

void XMLFormatter::NodeFullName(std::wstring& text, std::wstring_view prefix,
                                std::wstring_view name) {
  if (!prefix.empty()) {
    text += prefix;
    text += L':';
  }
  text += name;
}

void XMLFormatter::OpenRDF(std::wstring& text) {
  text += L"<rdf:RDF xmlns:rdf=\"";
  text += RdfUri;
  text += L"\">";
  text += kLineEnd;
}

void XMLFormatter::OpenRDFDocument(std::wstring& text, std::wstring_view prefix,
                                   std::wstring_view address) {
  text += L"<rdf:Document rdf:about=\"\" xmlns:";
  text += prefix;
  text += L"=\"";
  text += address;
  text += L"\">";
  text += kLineEnd;
}

void XMLFormatter::OpenNode(std::wstring& text, std::wstring_view prefix,
                            std::wstring_view name) {
  text += L'<';
  NodeFullName(text, prefix, name);
  text += L'>';
}

void XMLFormatter::CloseNode(std::wstring& text, std::wstring_view prefix,
                             std::wstring_view name) {
  text += L"</";
  NodeFullName(text, prefix, name);
  text += L'>';
}

void XMLFormatter::Node(std::wstring& text, std::wstring_view prefix, std::wstring_view name,
                        std::wstring_view value, bool cdata) {
  OpenNode(text, prefix, name);
  if (cdata) text += kCdataOpen;
  text += value;
  if (cdata) text += kCdataClose;
  CloseNode(text, prefix, name);
  text += kLineEnd;
}

// Puts an underscore before the number, so 5 is written as _5, and unlike the text overload adds
// no line end.
void XMLFormatter::Node(std::wstring& text, std::wstring_view prefix, std::wstring_view name,
                        int32_t value) {
  OpenNode(text, prefix, name);
  text += L'_';
  IntToString(text, value);
  CloseNode(text, prefix, name);
}

void XMLFormatter::CloseRDFDocument(std::wstring& text) {
  CloseNode(text, RdfPrefix, RdfDocument);
}

// Takes the text between the first opening and the first closing tag. Both are matched whole,
// bracket included, so V_1 does not match V_12, and an opening tag with attributes is not found.
// On failure out is left unchanged.
bool XMLFormatter::GetTagText(std::wstring& out, std::wstring_view text,
                              std::wstring_view prefix, std::wstring_view name) {
  std::wstring open;
  std::wstring close;
  OpenNode(open, prefix, name);
  CloseNode(close, prefix, name);
  const size_t o = text.find(open);
  if (o == std::wstring_view::npos) return false;
  const size_t c = text.find(close);
  if (c == std::wstring_view::npos || c < o + open.size()) return false;
  UpwrapCDATA(out, text.substr(o + open.size(), c - o - open.size()));
  return true;
}

// With a complete CDATA section, the text around the section is dropped as well as the markers;
// otherwise the text is copied whole.
void XMLFormatter::UpwrapCDATA(std::wstring& out, std::wstring_view text) {
  const size_t o = text.find(kCdataOpen);
  const size_t c = text.find(kCdataClose);
  if (o != std::wstring_view::npos && c != std::wstring_view::npos && o < c &&
      o + kCdataOpen.size() <= c) {
    out.assign(text.substr(o + kCdataOpen.size(), c - o - kCdataOpen.size()));
  } else {
    out.assign(text);
  }
}

bool CValueSerializer::ToXML(std::wstring& text) {
  if (!m_data) return false;
  auto const& ints = m_data->GetMap();
  // An empty map writes nothing and still counts as success.
  if (ints.empty()) return true;
  const std::wstring name = tagName(L"VM_", m_data->GetId());
  auto const& P = XMLFormatter::ValuePrefix;
  XMLFormatter::OpenNode(text, P, name);
  text += kLineEnd;
  XMLFormatter::OpenNode(text, XMLFormatter::RdfPrefix, XMLFormatter::RdfSeq);
  text += kLineEnd;
  // Items are numbered from 1 without gaps because the reader stops at the first missing number.
  // If key 3 with value 9 comes first, it becomes item _1 with the text 3,9.
  int n = 1;
  for (auto const& [key, value] : ints) {
    const std::wstring item = tagName(L"_", n++);
    XMLFormatter::OpenNode(text, XMLFormatter::RdfPrefix, item);
    // Keys are read as 64-bit numbers, so they are written at full width:
    // a saved map reads back as itself.
    text += std::to_wstring(key);
    text += L',';
    XMLFormatter::IntToString(text, value);
    XMLFormatter::CloseNode(text, XMLFormatter::RdfPrefix, item);
    text += kLineEnd;
  }
  XMLFormatter::CloseNode(text, XMLFormatter::RdfPrefix, XMLFormatter::RdfSeq);
  text += kLineEnd;
  XMLFormatter::CloseNode(text, P, name);
  text += kLineEnd;
  return true;
}

// Reads the plain element first, then the map element, and returns whether either supplied a
// value. For a mapped value the entries found are merged into the map, so keys the text does not
// mention keep their values.
bool CValueSerializer::FromXML(std::wstring const& text) {
  if (!m_data || !m_master) return false;
  CValueData& data = *m_data;
  CValue const& master = *m_master;
  auto const& P = XMLFormatter::ValuePrefix;

  std::wstring found;
  bool plain = XMLFormatter::GetTagText(found, text, P, tagName(L"V_", data.GetId()));
  if (!plain && !master.GetAltTag().empty())
    plain = XMLFormatter::GetTagText(found, text, P, master.GetAltTag());
  if (plain) {
    // Selecting key -1 first makes SetInt write the plain entry alone, not an override that
    // happened to be current.
    data.SetCurrentMapKey(-1);
    data.SetInt(clampToMaster(valuetext::ParseSaturated(found), master));
  }

  int items = 0;
  std::wstring element;
  // Handled after the plain element, so the map decides when both are present.
  if (XMLFormatter::GetTagText(element, text, P, tagName(L"VM_", data.GetId()))) {
    const ItemIndex index(element);
    std::wstring item;
    bool plainItem = false;
    int32_t last = 0;
    for (long long n = 1; index.item(n, item); ++n) {
      const size_t comma = item.find(L',');
      // A malformed item is skipped, but the numbering goes on to the next one.
      if (comma == std::wstring::npos) continue;
      const std::wstring_view view(item);
      // Each item lands under its own key. Storing through SetInt would also
      // overwrite the plain value with every override, so a written map
      // would not read back as itself.
      const long long key = valuetext::ParseSaturated(view.substr(0, comma));
      // Remembered for the fallback below: items 3,9 and 4,2 with no item for key -1 leave the
      // plain value at 2, if 2 is in range.
      last = clampToMaster(valuetext::ParseSaturated(view.substr(comma + 1)), master);
      data.GetMap()[key] = last;
      plainItem = plainItem || key == -1;
      ++items;
    }
    // Without a plain item the plain value is the last item's, as storing
    // each item with SetInt gives it.
    if (items > 0 && !plainItem) data.GetMap()[-1] = last;
  }

  // A value the document does not hold keeps its state entirely.
  if (!plain && items == 0) return false;
  // An unmapped value must not keep overrides, so the map shrinks to its plain entry. This waits
  // until something has been read, because a failed read must change nothing.
  if (!master.IsMapped()) data.RemoveAllMappedInts(-1);
  data.SetCurrentMapKey(-1);
  return true;
}

bool CValueList::ToXML(std::wstring& text) const {
  CValueSerializer serializer;
  for (CValue const& v : *this) {
    // The serializer only reads through its pointers when writing.
    serializer.SetValueData(const_cast<CValue*>(&v));
    serializer.ToXML(text);
  }
  return true;
}

bool CValueList::FromXML(std::wstring const& text) {
  CValueSerializer serializer;
  bool any = false;
  for (CValue& v : *this) {
    serializer.SetValueData(&v);
    serializer.SetMasterValue(&v);
    // The call stands on the left of the or, so it runs for every value; the other way round,
    // reading would stop after the first success.
    any = serializer.FromXML(text) || any;
  }
  return any;
}

bool CValueDataList::ToXML(std::wstring& text, CValueList const* definitions, int filter) {
  const auto f = static_cast<uint32_t>(filter);
  CValueSerializer serializer;
  for (CValueData const& data : *this) {
    CValue const* def = definitions ? definitions->FindValue(data.GetId()) : nullptr;
    // Filter 0 writes everything, and data without a definition has no flags to test, so it is
    // written too.
    bool write = filter == 0 || !def;
    if (!write) {
      const uint32_t flags = def->GetFlags();
      // A filter of 65536 or more needs a shared flag bit. A smaller one also accepts values with
      // no low 16 flag bits, unless the filter's bit is set in the high half. For filter 1, flags
      // 0, 1 and 0x20000 are written, while 2 and 0x10000 are not.
      if (filter >= 65536)
        write = (flags & f) != 0;
      else
        write = (flags & f) != 0 || (flags & ((f << 16) | 0xFFFFu)) == 0;
    }
    if (!write) continue;
    serializer.SetValueData(const_cast<CValueData*>(&data));
    serializer.ToXML(text);
  }
  return true;
}

// Builds an entry for each definition that the text has a value for, and appends it; entries
// already in the list stay.
bool CValueDataList::FromXML(std::wstring const& text, CValueList* definitions) {
  if (!definitions) return false;
  CValueSerializer serializer;
  bool any = false;
  for (CValue& def : *definitions) {
    CValueData fresh;
    // Starting from a copy supplies the id that the tag search needs and leaves the definition
    // itself untouched by the read.
    fresh.AssignValueData(def);
    serializer.SetValueData(&fresh);
    serializer.SetMasterValue(&def);
    if (serializer.FromXML(text)) {
      push_back(fresh);
      any = true;
    }
  }
  return any;
}

VT_NAMESPACE_END
