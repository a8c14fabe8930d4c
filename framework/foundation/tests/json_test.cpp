// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/json.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using json = VT_NS::vt::json::basic_json<char>;
using element = json::element_t;
using object_t = json::object_t;
using array_t = json::array_t;
using symbol_t = json::symbol_t;

// Both names denote one type, so what is tested here through json holds for the util::json
// spelling as well.
static_assert(std::is_same_v<VT_NS::util::json::basic_json<char>, json>);

// Uses a fresh reader per call, so nothing carries over between texts. Callers may pass a
// temporary such as doc.to_string(), because the returned tree keeps its strings as std::string.
json::return_t parse(std::string const& text, std::int32_t maxDepth = 20) {
  json reader(maxDepth);
  char const* cursor = text.data();
  return reader._parse_top(cursor, text.data() + text.size());
}

std::string repeat(std::string const& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// ------------------------------------------------------------------ reader

TEST(JsonReader, ErrorCodeOfEveryText) {
  // Text after a complete array or object is ignored, so "[1]x" gives 0, while a top-level number
  // or string may be followed by white space only: "12 x" gives 1.
  struct Case {
    std::string text;
    // The rows are grouped by code: 1 nothing readable or an early end, 2 bad number, 3 bad
    // string, 4 misspelt symbol, 5 closed after a comma or a lone key, 6 key that is not a string,
    // 7 misplaced colon or comma around a key, 8 missing value, 9 missing comma, 10 missing colon.
    // Raw bytes outside ASCII in a string fall under 3.
    std::int32_t code;
  } const cases[] = {
      {"[1,2,3]", 0},
      {"{}", 0},
      {"[]", 0},
      {" \t\v\f\r\n[\v1\f]\r", 0},
      {"12  ", 0},
      {"{\"a\":1} trailing {", 0},
      {"[1]x", 0},
      {"\"s\"", 0},
      {"true", 0},
      {"-9223372036854775808", 0},

      {"", 1},
      {" \n ", 1},
      {"[", 1},
      {"{", 1},
      {"\"", 1},
      {"[1", 1},
      {"{\"a\":1", 1},
      {"[,1]", 1},
      {"{,}", 1},
      {"{:1}", 1},
      {"[.5]", 1},
      {"12 x", 1},
      {"\"s\" \"t\"", 1},
      {"True", 1},

      {"12e", 2},
      {"[01]", 2},
      {"[1.]", 2},
      {"[1e]", 2},
      {"[1e+]", 2},
      {"[-]", 2},
      {"-", 2},
      {"[--1]", 2},
      {"9223372036854775808", 2},
      {"-9223372036854775809", 2},
      {"[123456789012345678901]", 2},

      {"[\"a\\x\"]", 3},
      {"\"\\u12G4\"", 3},
      {"\"\\u12\"", 3},
      {"\"abc", 3},
      {"\"a\\", 3},
      {"\"\x01\"", 3},
      {"\"tab\there\"", 3},
      {"\"caf\xC3\xA9\"", 3},

      {"[tru]", 4},
      {"t", 4},
      {"nul", 4},
      {"[fals]", 4},
      {"[nulL]", 4},

      {"[1,]", 5},
      {"{\"a\":1,}", 5},
      {"{\"a\"}", 5},
      {"{1}", 5},

      {"{1:2}", 6},
      {"{\"a\":1,true:2}", 6},

      {"{\"a\",", 7},
      {"{\"a\"::1}", 7},
      {"{\"a\":1,:2}", 7},

      {"{\"a\":}", 8},
      {"{\"a\":,}", 8},
      {"[1,,2]", 8},

      {"[1 2]", 9},
      {"[truex]", 9},
      {"[\"a\"\"b\"]", 9},
      {"{\"a\":1 \"b\":2}", 9},

      {"{\"a\" 1}", 10},
      {"{1 2}", 10},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    auto const r = parse(c.text);
    EXPECT_EQ(r.error, c.code);
    if (c.code != 0) {
      // A failed read must hand back an empty element, never the part of the tree built so far.
      EXPECT_EQ(r.value.index(), 0u);
    }
  }
}

// A fraction or an exponent makes a double, so "1e2" is 100.0 and not an integer. Doubles too
// large become infinity and those too small become 0, without an error, whereas plain digits
// outside the long long range are refused with code 2.
TEST(JsonReader, NumberKindsAndValues) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    std::size_t kind;  // 4 double, 5 long long
    long long integer;
    double real;
  } const cases[] = {
      {"7", 5, 7, 0},
      {"-0", 5, 0, 0},
      {"9223372036854775807", 5, std::numeric_limits<long long>::max(), 0},
      {"-9223372036854775808", 5, std::numeric_limits<long long>::min(), 0},
      {"1.5", 4, 0, 1.5},
      {"1e2", 4, 0, 100.0},
      {"-2.5E-3", 4, 0, -0.0025},
      {"0.1", 4, 0, 0.1},
      {"123456789012345678901.5", 4, 0, 123456789012345678901.5},
      {"4.9e-324", 4, 0, std::numeric_limits<double>::denorm_min()},
      {"1e400", 4, 0, inf},
      {"-1e400", 4, 0, -inf},
      {"1e-400", 4, 0, 0.0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    auto const r = parse("[" + c.text + "]");
    ASSERT_EQ(r.error, 0);
    auto const& v = r.value[0ul];
    // Has to stop the test on a mismatch, since std::get throws when another alternative is held.
    ASSERT_EQ(v.index(), c.kind);
    if (c.kind == 5) {
      EXPECT_EQ(std::get<long long>(v), c.integer);
    } else {
      // Compared exactly on purpose: the reader must round to the same double as the compiler does
      // for the literal.
      EXPECT_EQ(std::get<double>(v), c.real);
    }
    // The same number alone at the top level.
    auto const top = parse(c.text);
    ASSERT_EQ(top.error, 0);
    EXPECT_EQ(top.value.index(), c.kind);
  }
}

// Repeated keys are all kept in their order and written out again. Lookup by key returns the last
// one, here 2 and not 1.
TEST(JsonReader, ReadsStructureSymbolsAndRepeatedKeys) {
  auto const r = parse(R"({"k":1, "list":[true,false,null,"x"], "k":2})");
  ASSERT_EQ(r.error, 0);
  auto const& object = std::get<object_t>(r.value);
  ASSERT_EQ(object.size(), 3u);
  EXPECT_EQ(object[0].first, "k");
  EXPECT_EQ(std::get<long long>(object[0].second), 1);
  EXPECT_EQ(object[2].first, "k");
  EXPECT_EQ(std::get<long long>(r.value["k"]), 2);

  auto const& list = r.value["list"].values();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(std::get<symbol_t>(list[0]), symbol_t::True);
  EXPECT_EQ(std::get<symbol_t>(list[1]), symbol_t::False);
  EXPECT_EQ(std::get<symbol_t>(list[2]), symbol_t::Null);
  EXPECT_EQ(std::get<std::string>(list[3]), "x");

  EXPECT_EQ(r.value.to_string(), R"({"k":1,"list":[true,false,null,"x"],"k":2})");
}

TEST(JsonReader, NestingLimit) {
  // Gives n nested arrays around a 1: arrays(2) is "[[1]]".
  auto arrays = [](int n) { return repeat("[", n) + "1" + repeat("]", n); };
  // Gives n nested objects around a 1: objects(2) is {"a":{"a":1}}.
  auto objects = [](int n) { return repeat("{\"a\":", n) + "1" + repeat("}", n); };
  struct Case {
    char const* name;
    std::string text;
    // Arrays and objects count together, so one array around 20 objects is depth 21 and fails at
    // limit 20. A limit above max_recursion does not raise the ceiling: with 1000000 allowed,
    // max_recursion + 1 levels still give code 1.
    std::int32_t maxDepth;
    std::int32_t code;
  } const cases[] = {
      {"20 arrays", arrays(20), 20, 0},
      {"21 arrays", arrays(21), 20, 1},
      {"20 objects", objects(20), 20, 0},
      {"21 objects", objects(21), 20, 1},
      {"mixed 21", "[" + objects(20) + "]", 20, 1},
      {"limit 2, depth 2", arrays(2), 2, 0},
      {"limit 2, depth 3", arrays(3), 2, 1},
      {"hostile open brackets", repeat("[", 200000), 20, 1},
      {"at the recursion ceiling", arrays(json::max_recursion), 1000000, 0},
      {"past the recursion ceiling", arrays(json::max_recursion + 1), 1000000, 1},
      {"hostile depth with a huge limit", arrays(200000), 1000000, 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text, c.maxDepth).error, c.code);
  }
}

// ----------------------------------------------------------------- strings

TEST(JsonStrings, ReaderKeepsEscapesUntilReadOut) {
  struct Case {
    std::string text;
    // The reader checks escapes but stores them as written; to_string() on the string element
    // decodes them.
    std::string stored;
    // The surrogate pair joins into one code point: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600,
    // which is the four bytes F0 9F 98 80 in UTF-8.
    std::string decoded;
  } const cases[] = {
      {R"("caf\u00e9")", R"(caf\u00e9)", "caf\xC3\xA9"},
      {R"("\uD83D\uDE00")", R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
      {R"("\/a\/b")", R"(\/a\/b)", "/a/b"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    auto const r = parse(c.text);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(std::get<std::string>(r.value), c.stored);
    EXPECT_EQ(r.value.to_string(), c.decoded);
  }
}

TEST(JsonStrings, DecodingOfStoredText) {
  struct Case {
    std::string stored;
    // A low surrogate on its own is encoded as three bytes, but a high one without its partner
    // ends the decoding. The zero byte row needs an explicit length, or the expected string would
    // be empty.
    std::string decoded;
  } const cases[] = {
      {R"(a\"b\/c\\d)", "a\"b/c\\d"},
      {R"(\b\f\n\r\t)", "\b\f\n\r\t"},
      {R"(\u0041\u00E9\u20AC)", "A\xC3\xA9\xE2\x82\xAC"},
      {R"(\u0000)", std::string(1, '\0')},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\uDE00)", "\xED\xB8\x80"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      // Decoding stops at what it cannot read.
      {R"(ab\uD83Dcd)", "ab"},
      {R"(ab\uD83D\u0041)", "ab"},
      {R"(ab\uD83D\n)", "ab"},
      {R"(ab\uD83D)", "ab"},
      {R"(ab\q)", "ab"},
      {R"(ab\u12)", "ab"},
      {R"(ab\u12G4)", "ab"},
      {"ab\\", "ab"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE("stored: " + c.stored);
    element e;
    // Assignment keeps the text as it is, without checking or decoding it, so malformed escapes
    // can be stored.
    e = c.stored;
    EXPECT_EQ(std::get<std::string>(e), c.stored);
    // Bad input raises no error here: what was decoded before it is returned, so the caller sees
    // only a shorter string.
    EXPECT_EQ(e.to_string(), c.decoded);
  }
}

TEST(JsonStrings, WriterEscaping) {
  struct Case {
    char const* name;
    std::string stored;
    std::string written;  // between the quotes
  } const cases[] = {
      {"slashes", "/a/b", R"(\/a\/b)"},
      {"quote and backslash", "\"\\", R"(\"\\)"},
      {"named controls", "\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {"other controls", std::string("\x00\x01\x1F", 3), R"(\u0000\u0001\u001F)"},
      {"DEL stays", "a\x7F", "a\x7F"},
      {"two bytes", "caf\xC3\xA9", R"(caf\u00E9)"},
      {"three bytes", "\xE2\x82\xAC", R"(\u20AC)"},
      {"four bytes", "\xF0\x9F\x98\x80", R"(\uD83D\uDE00)"},
      {"overlong letter", "\xC1\x81", "A"},
      {"overlong quote", "\xC0\xA2", R"(\")"},
      {"overlong zero", "\xC0\x80", R"(\uFFFD)"},
      {"bad continuation", "\xC3\x28", R"(\uFFFD)"},
      {"cut short", "ab\xE2\x82", "ab"},
      {"stray continuation", "a\x80z", "az"},
      {"impossible lead", "a\xF8z", "az"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    element e;
    // The string is put into an array because to_string() on a lone string decodes it; only
    // members of a container go through the writer's escaping.
    e[0ul] = c.stored;
    EXPECT_EQ(e.to_string(), "[\"" + c.written + "\"]");
  }
  element keyed;
  // Keys must be escaped by the same rules as values.
  keyed["/k\""] = "v";
  EXPECT_EQ(keyed.to_string(), R"({"\/k\"":"v"})");
}

// ------------------------------------------------------------------ writer

TEST(JsonWriter, CompactTextOfAnAssignedTree) {
  element doc;
  doc["name"] = "LUT folder";
  doc["list"][0ul] = "/a";
  // Access through a missing index or key creates the member, so nested parts need no setup of
  // their own.
  doc["list"][1ul]["path"] = "b";
  doc["n"] = element(-42LL);
  doc["x"] = element(0.5);
  doc["t"] = element(symbol_t::True);
  // An assigned empty object is written as {}, unlike a slot that was never assigned, which is
  // written as null.
  doc["e"] = object_t{};
  doc["arr"] = array_t{};
  std::string const expected =
      R"({"name":"LUT folder","list":["\/a",{"path":"b"}],"n":-42,"x":0.500000,"t":true,"e":{},"arr":[]})";
  EXPECT_EQ(doc.to_string(), expected);
  // For containers _compile and to_string() must give the same text.
  EXPECT_EQ(json::_compile(std::get<object_t>(doc)), expected);
  EXPECT_EQ(json::_compile(std::get<array_t>(doc["list"])), R"(["\/a",{"path":"b"}])");
}

// Doubles are written with exactly six decimals, so 1e-7 comes out as 0.000000 and is lost. The
// two forms differ for an empty element and for infinity and NaN: JSON has no notation for those,
// so as members they become null.
TEST(JsonWriter, ScalarText) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    char const* name;
    element value;
    std::string text;     // to_string()
    std::string written;  // as an array member
  } const cases[] = {
      {"0.1", element(0.1), "0.100000", "0.100000"},
      {"0.5", element(0.5), "0.500000", "0.500000"},
      {"1e-7", element(1e-7), "0.000000", "0.000000"},
      {"-2.25", element(-2.25), "-2.250000", "-2.250000"},
      {"1e20", element(1e20), "100000000000000000000.000000", "100000000000000000000.000000"},
      {"min integer", element(std::numeric_limits<long long>::min()), "-9223372036854775808", "-9223372036854775808"},
      {"false", element(symbol_t::False), "false", "false"},
      {"null", element(symbol_t::Null), "null", "null"},
      {"empty", element(), "", "null"},
      {"infinity", element(inf), "inf", "null"},
      {"minus infinity", element(-inf), "-inf", "null"},
      {"nan", element(std::nan("")), "nan", "null"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.to_string(), c.text);
    array_t list{c.value};
    EXPECT_EQ(json::_compile(list), "[" + c.written + "]");
  }
}

TEST(JsonWriter, UnassignedSlotsAreWrittenAsNull) {
  element list;
  // Writing index 2 of an empty element makes three members; 0 and 1 stay unassigned.
  list[2ul] = "x";
  EXPECT_EQ(list.to_string(), R"([null,null,"x"])");
  element doc;
  // The bare lookup is the tested action: on an element that is not const it adds the key, even
  // though nothing is assigned.
  doc["k"];
  EXPECT_EQ(doc.to_string(), R"({"k":null})");
  EXPECT_EQ(parse(doc.to_string()).error, 0);
}

// Writes, reads back, and compares with the tree that was written: the reader
// keeps strings escaped, so they are compared after decoding.
void expect_read_back(element const& written, element const& read, std::string const& path) {
  SCOPED_TRACE("at " + path);
  // Guards the std::get calls below. A fatal failure leaves only this level of the recursion; the
  // caller goes on with its next member.
  ASSERT_EQ(read.index(), written.index());
  // The cases follow the variant's order: object, array, string, double, long long, symbol. Index
  // 0, the empty element, has no case, as equal indexes already settle it.
  switch (written.index()) {
    case 1: {
      auto const& a = std::get<object_t>(written);
      auto const& b = std::get<object_t>(read);
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        // Members are compared by position, so their order must survive too. The key read back is
        // still escaped, and wrapping it in an element lets to_string() decode it.
        EXPECT_EQ(element(b[i].first).to_string(), a[i].first);
        expect_read_back(a[i].second, b[i].second, path + "/" + a[i].first);
      }
      break;
    }
    case 2: {
      auto const& a = std::get<array_t>(written);
      auto const& b = std::get<array_t>(read);
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) expect_read_back(a[i], b[i], path + "/" + std::to_string(i));
      break;
    }
    case 3:
      EXPECT_EQ(read.to_string(), std::get<std::string>(written));
      break;
    case 4:
      EXPECT_EQ(std::get<double>(read), std::get<double>(written));
      break;
    case 5:
      EXPECT_EQ(std::get<long long>(read), std::get<long long>(written));
      break;
    case 6:
      EXPECT_EQ(std::get<symbol_t>(read), std::get<symbol_t>(written));
      break;
  }
}

TEST(JsonRoundTrip, AssignedTreeSurvivesWriteAndRead) {
  std::string const texts[] = {
      "",
      "plain",
      "/Users/me/LUTs/Film Stock/",
      "quote \" backslash \\ slash /",
      "controls \b\t\n\f\r \x01\x1F end",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x9E \xF0\x9F\x98\x80",
      std::string("nul\0inside", 10),
  };
  element doc;
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    // Each text is used as a value here and as a key in the next line, so both ways through the
    // escaping are covered.
    doc["texts"][i] = texts[i];
    doc[texts[i]] = element(static_cast<long long>(i));
  }
  // The doubles are chosen to survive six decimals exactly, for example 1234.125 as 1234.125000. A
  // value like 1e-7 would fail the exact comparison after reading back.
  doc["numbers"] = array_t{element(std::numeric_limits<long long>::min()),
                           element(std::numeric_limits<long long>::max()),
                           element(0.5),
                           element(-2.25),
                           element(1234.125),
                           element(0LL)};
  doc["symbols"] = array_t{element(symbol_t::True), element(symbol_t::False), element(symbol_t::Null)};
  // Creates indexes 0 to 2 as unassigned slots; the next line then fills index 0 only.
  doc["nested"]["a"][3ul]["b"] = "deep";
  doc["nested"]["a"][0ul] = object_t{};

  std::string const text = doc.to_string();
  // The cast makes bytes from 0x80 up negative, so this one comparison catches both control
  // characters and bytes outside ASCII.
  for (char c : text) ASSERT_GE(static_cast<signed char>(c), 0x20) << "writer output must be printable ASCII";
  auto const r = parse(text);
  ASSERT_EQ(r.error, 0);
  // The unassigned slots doc["nested"]["a"][1..2] come back as null symbols.
  element expected = doc;
  expected["nested"]["a"][1ul] = element(symbol_t::Null);
  expected["nested"]["a"][2ul] = element(symbol_t::Null);
  expect_read_back(expected, r.value, "");
}

// ----------------------------------------------------------------- element

TEST(JsonElement, IndexAndKeyAccessReshapeTheElement) {
  element object;
  object["k"] = "v";
  // Index 0 of an element that is not an array is the element itself, so an object stays an
  // object.
  EXPECT_EQ(&object[0ul], &object);

  element text;
  text = "s";
  // An index above 0 turns the element into an array: the old string moves to member 0, member 1
  // stays empty and the new text becomes member 2.
  text[2ul] = "third";
  ASSERT_EQ(text.index(), 2u);
  auto const& members = text.values();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(std::get<std::string>(members[0]), "s");
  EXPECT_EQ(members[1].index(), 0u);
  EXPECT_EQ(std::get<std::string>(members[2]), "third");

  element wrapped = object;
  // Here the whole object becomes member 0 of the new array.
  wrapped[1ul] = element(5LL);
  EXPECT_EQ(wrapped.to_string(), R"([{"k":"v"},5])");

  element reshaped = array_t{element(1LL), element(2LL)};
  // Key access on an array replaces it with an object, and the former members 1 and 2 are lost.
  reshaped["k"] = "v";
  EXPECT_EQ(reshaped.to_string(), R"({"k":"v"})");

  element grown;
  // Access alone is enough to grow the element to two members.
  grown[1ul];
  EXPECT_EQ(grown.values().size(), 2u);
  EXPECT_EQ(grown.to_string(), "[null,null]");
}

TEST(JsonElement, ConstLookupsChangeNothing) {
  auto const r = parse(R"({"k":1,"list":[10,20],"k":3,"s":"x"})");
  ASSERT_EQ(r.error, 0);
  // Being const selects the lookups that never insert. The same expressions on a changeable
  // element would add members or reshape it.
  element const& doc = r.value;
  std::string const before = doc.to_string();

  EXPECT_EQ(std::get<long long>(doc["k"]), 3);
  EXPECT_EQ(std::get<long long>(doc["list"][1ul]), 20);
  EXPECT_EQ(&doc[0ul], &doc);
  // Each kind of miss: absent key, index past the end, index above 0 on an object, key on an
  // array, and lookups into a string or a number.
  element const* const missing[] = {&doc["absent"], &doc["list"][2ul], &doc[1ul],     &doc["list"]["k"],
                                    &doc["s"][0ul], &doc["s"]["k"],    &doc["k"]["k"]};
  // Compares addresses, as every miss must return the one shared nullobj. That lets a chain of
  // lookups run on through a missing member without checks in between.
  for (auto const* m : missing) EXPECT_EQ(m, &element::nullobj);
  EXPECT_EQ(element::nullobj.index(), 0u);
  // values() lists array members only, so an object gives an empty list.
  EXPECT_TRUE(doc.values().empty());
  EXPECT_EQ(doc["list"].values().size(), 2u);
  EXPECT_EQ(doc.to_string(), before);
}

TEST(JsonElement, AssignFromOwnMember) {
  element doc;
  doc["inner"]["leaf"] = "x";
  // The source lives inside the target, so it must be secured before the old content is released;
  // otherwise the assignment would read freed memory.
  doc = doc["inner"];
  EXPECT_EQ(doc.to_string(), R"({"leaf":"x"})");
  doc = std::move(doc["leaf"]);
  EXPECT_EQ(doc.to_string(), "x");

  element list;
  list[0ul][0ul] = "y";
  // The same hazard with arrays and a move: the inner array must outlive the outer one that holds
  // it.
  list = std::move(list[0ul]);
  EXPECT_EQ(list.to_string(), R"(["y"])");
}

// Runs work on a thread with a 256 KiB stack, the size of a secondary thread
// of some hosts, so that code recursing per tree level overflows it.
void run_on_small_stack(void (*work)()) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto entry = [](void* w) -> void* {
    // The function travels through the void* argument of the thread and is cast back to its exact
    // type before the call.
    reinterpret_cast<void (*)()>(w)();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, entry, reinterpret_cast<void*>(work)), 0);
  // Waits for the work to end, so its checks are recorded before the calling test finishes.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(JsonElement, DeepTreeBuiltByAssignmentIsWrittenCopiedAndFreed) {
  // The lambda must stay without captures, or it would not convert to the plain function pointer
  // that is expected.
  run_on_small_stack([] {
    // 262144 bytes of stack for 50000 levels leave about 5 bytes per level, far too little for a
    // call frame, so writing, copying and freeing must all work without recursion.
    constexpr int kDepth = 50000;
    element deep;
    deep = "leaf";
    for (int i = 0; i < kDepth; ++i) {
      // Even steps wrap the tree in an array, odd ones in an object, so both kinds are met all the
      // way down. Moving keeps each step cheap; copying would repeat the entire tree every time.
      if (i % 2 == 0) {
        array_t holder;
        holder.push_back(std::move(deep));
        deep = std::move(holder);
      } else {
        object_t holder;
        holder.emplace_back("k", std::move(deep));
        deep = std::move(holder);
      }
    }
    std::string expected;
    // The last wrapper built is the outermost, so the opening parts run from the highest step down
    // and the closing ones from 0 up. With 50000 steps the text starts with the object of step
    // 49999.
    for (int i = kDepth - 1; i >= 0; --i) expected += i % 2 == 0 ? "[" : "{\"k\":";
    expected += "\"leaf\"";
    for (int i = 0; i < kDepth; ++i) expected += i % 2 == 0 ? "]" : "}";

    element copy = deep;
    EXPECT_EQ(deep.to_string(), expected);
    EXPECT_EQ(copy.to_string(), expected);
    // Frees the original tree while the copy lives on; the checks after it show that the two share
    // nothing. The copy is freed at the end of the lambda, on the small stack as well.
    deep = element();
    EXPECT_EQ(deep.index(), 0u);
    EXPECT_EQ(copy.to_string(), expected);
  });
}

// ------------------------------------------------------------------ locale

class JsonLocale : public testing::Test {
 protected:
  void SetUp() override {
    // Stored as a string because a later setlocale call may overwrite the text behind the returned
    // pointer.
    saved_ = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    // Without a comma as the decimal point in effect, the test below would pass without proving
    // anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }
  // The locale belongs to the whole process and would otherwise affect later tests. This also runs
  // when SetUp skips the test.
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(JsonLocale, CommaDecimalPointChangesNothing) {
  auto const r = parse(" [0.5, -1.25e1, 1e2, 7]\v");
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(std::get<double>(r.value[0ul]), 0.5);
  EXPECT_EQ(std::get<double>(r.value[1ul]), -12.5);
  EXPECT_EQ(std::get<double>(r.value[2ul]), 100.0);
  EXPECT_EQ(std::get<long long>(r.value[3ul]), 7);
  // The comma must not be read as a decimal point: 0 is a complete number, and the rest is
  // trailing text after a top-level number, which gives code 1.
  EXPECT_EQ(parse("0,5").error, 1);

  EXPECT_EQ(element(0.1).to_string(), "0.100000");
  element doc;
  doc["x"] = element(2.5);
  // Seven digits, so that grouping of thousands by the locale would show up in the text.
  doc["n"] = element(1234567LL);
  EXPECT_EQ(doc.to_string(), R"({"x":2.500000,"n":1234567})");
  auto const back = parse(doc.to_string());
  ASSERT_EQ(back.error, 0);
  EXPECT_EQ(std::get<double>(back.value["x"]), 2.5);
}

}  // namespace
