// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ofxhost/host.h"
#include "ofxhost/property_set.h"
#include "platform/openfx/ofx_property.h"

using namespace ofxhost;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Three properties give the refusal and get tests their cases. The fourth argument of define
// decides whether the suite may write a property, and the fifth whether its length may change:
// "locked" passes false and is refused as read-only, while "list" passes true twice and can grow
// from its single default "a".
PropertySet sample() {
  PropertySet p("sample set");
  p.define("fixed", PropType::Int, {1, 2}, true)
      .define("list", PropType::String, {std::string("a")}, true, true)
      .define("locked", PropType::Double, {0.5}, false);
  return p;
}

TEST(HostPropertySet, RefusesWhatAStrictHostRefuses) {
  struct Row {
    const char* name;
    const char* prop;
    int index;
    PropValue value;
    OfxStatus status;
    const char* problem;
  } rows[] = {
      {"unknown property", "nothing", 0, PropValue(1), kOfxStatErrUnknown, "'nothing' is not a property of sample set"},
      {"int as string", "fixed", 0, PropValue(std::string("x")), kOfxStatErrValue, "is a int property, not string"},
      {"string as double", "list", 0, PropValue(1.0), kOfxStatErrValue, "is a string property, not double"},
      {"read-only", "locked", 0, PropValue(1.0), kOfxStatErrValue, "is read-only"},
      {"past a fixed dimension", "fixed", 2, PropValue(3), kOfxStatErrBadIndex, "outside 'fixed'"},
      {"negative index", "fixed", -1, PropValue(3), kOfxStatErrBadIndex, "outside 'fixed'"},
      {"gap in a variable list", "list", 2, PropValue(std::string("c")), kOfxStatErrBadIndex, "outside 'list'"},
      {"append to a variable list", "list", 1, PropValue(std::string("b")), kOfxStatOK, nullptr},
      {"overwrite", "fixed", 1, PropValue(7), kOfxStatOK, nullptr},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    // The problem list lives outside the property set, so it is emptied for each row; together
    // with a fresh sample() this keeps the appended "b" or a refusal of one row out of the next.
    clearProblems();
    PropertySet p = sample();
    EXPECT_EQ(p.suiteSet("propSet", r.prop, r.index, r.value), r.status);
    if (r.problem) {
      // ElementsAre with a single matcher demands exactly one recorded problem, so a refusal
      // reported twice fails as well.
      EXPECT_THAT(problems(), ElementsAre(HasSubstr(r.problem)));
    } else {
      EXPECT_TRUE(problems().empty());
      EXPECT_EQ(p.get(r.prop, r.index), r.value);
    }
  }
  clearProblems();
}

TEST(HostPropertySet, GetsResetsAndDimensions) {
  clearProblems();
  PropertySet p = sample();
  // Index 1 equals the current length of "list", the one index past the end that a variable list
  // accepts; the dimension then reads 2.
  ASSERT_EQ(p.suiteSet("propSetString", "list", 1, std::string("b")), kOfxStatOK);
  int n = 0;
  EXPECT_EQ(p.suiteDimension("list", &n), kOfxStatOK);
  EXPECT_EQ(n, 2);
  const char* text = nullptr;
  PropValue unused;
  EXPECT_EQ(p.suiteGet("propGetString", "list", 1, PropType::String, unused, &text), kOfxStatOK);
  EXPECT_STREQ(text, "b");
  EXPECT_EQ(p.suiteGet("propGetString", "list", 2, PropType::String, unused, &text), kOfxStatErrBadIndex);
  EXPECT_EQ(p.suiteGet("propGetInt", "list", 0, PropType::Int, unused), kOfxStatErrValue);
  EXPECT_EQ(p.suiteReset("list"), kOfxStatOK);
  // Reset restores the defaults in length as well as value, so the appended "b" is gone.
  EXPECT_THAT(p.getStrings("list"), ElementsAre("a"));
  EXPECT_EQ(p.suiteReset("locked"), kOfxStatErrValue);
  // One problem each for the read at index 2, the Int read of a String property and the reset of
  // the read-only "locked".
  EXPECT_EQ(problems().size(), 3u);
  clearProblems();
}

TEST(HostPropertySet, TheHostsSuiteChecksHandlesAndTypes) {
  clearProblems();
  Host host;
  auto* record = static_cast<OfxHost*>(host.record());
  auto* suite = static_cast<OfxPropertySuiteV1 const*>(record->fetchSuite(record->host, kOfxPropertySuite, 1));
  ASSERT_NE(suite, nullptr);
  EXPECT_EQ(record->fetchSuite(record->host, kOfxPropertySuite, 2), nullptr);
  char* name = nullptr;
  EXPECT_EQ(suite->propGetString(record->host, kOfxPropName, 0, &name), kOfxStatOK);
  EXPECT_STREQ(name, "com.vantrel.ofxhost");
  int v = 0;
  EXPECT_EQ(suite->propGetInt(record->host, kOfxPropName, 0, &v), kOfxStatErrValue);
  EXPECT_EQ(suite->propSetString(record->host, kOfxPropName, 0, "other"), kOfxStatErrValue);
  int versions[3] = {};
  EXPECT_EQ(suite->propGetIntN(record->host, kOfxPropVersion, 3, versions), kOfxStatOK);
  EXPECT_EQ(versions[0], 1);
  // The address of a local int is a non-null pointer that the host never handed out as a property
  // set, and the suite must answer it with a status.
  int stray = 0;
  EXPECT_EQ(suite->propGetInt(reinterpret_cast<OfxPropertySetHandle>(&stray), kOfxPropName, 0, &v),
            kOfxStatErrBadHandle);
  // The wrong-type read, the write to the read-only name and the stray handle make three; asking
  // for suite version 2 only yields null.
  EXPECT_EQ(problems().size(), 3u);
  clearProblems();
}

}  // namespace
