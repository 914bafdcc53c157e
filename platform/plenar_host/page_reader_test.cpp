/*
 * Feeds small pages and reports to the page reader and compares the controls that come out. The
 * two readers, ReadPage for HTML bytes and ReadObjectReport for escaped lines, are held to the
 * same limits and the same "objectN" naming. Bad input is expected to give fewer or emptier
 * controls, not an error.
 */
#include "platform/plenar_host/page_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::plenar_host {
namespace {

// Passes the size along, so a NUL inside the string does not end the page. Without the second
// argument NOSCRIPT content is read as elements.
std::vector<ControlEntry> Read(const std::string& html, bool scripting = false) {
  return ReadPage({reinterpret_cast<const uint8_t*>(html.data()), html.size()}, scripting);
}

using Params = std::vector<std::pair<std::string, std::string>>;

TEST(PageReaderTest, FindsControlsByClassIdOrTypeInDocumentOrder) {
  // The class id matches despite its blanks and mixed case. The object with another class id is no
  // control and takes no number, and the "inner" PARAM belongs to the nested object, so it must
  // not show up in the first control.
  const std::vector<ControlEntry> controls = Read(R"(<html><body>
    <OBJECT ID="first" CLASSID=" CLSID:eb4c1a34-9488-42ec-8ed4-a74f221762d1 " WIDTH=640 HEIGHT="480px">
      <PARAM NAME="SRC" VALUE="scene.kvx"><param name=BgColor value='FF0000'>
      <param value="nameless"><param name="  SPEED ">
      <object type="text/plain"><param name="inner" value="x"></object>
    </OBJECT>
    <object classid="clsid:00000000-0000-0000-0000-000000000000" id="other"></object>
    <p><object type="Application/X-Korvex-Object" width="50%" height=-3>
      <param name="SRC" value="a&amp;b.kvx"></object></p>
    <object type="application/x-korvex-object" id="" width="99999"></object>
  </body></html>)");
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0].id, "first");
  EXPECT_EQ(controls[0].width, 640);
  EXPECT_EQ(controls[0].height, 480);
  EXPECT_EQ(controls[0].params,
            (Params{{"SRC", "scene.kvx"}, {"BgColor", "FF0000"}, {"SPEED", ""}}));
  // Unnamed controls count by their place among the controls.
  EXPECT_EQ(controls[1].id, "object2");
  // "50%" leaves a "%" after the digits and -3 is below 1, so both sides count as not given.
  EXPECT_EQ(controls[1].width, 0);
  EXPECT_EQ(controls[1].height, 0);
  EXPECT_EQ(controls[1].params, (Params{{"SRC", "a&b.kvx"}}));
  // An empty ID is treated like a missing one: two controls are already stored, so this is number
  // 3.
  EXPECT_EQ(controls[2].id, "object3");
  EXPECT_EQ(controls[2].width, 0);
}

TEST(PageReaderTest, NestedControlsAndHostilePages) {
  const std::vector<ControlEntry> nested = Read(
      "<object id=outer type=application/x-korvex-object><param name=a value=1>"
      "<object id=inner type=application/x-korvex-object><param name=b value=2></object>"
      "<param name=c value=3></object>");
  // The search for controls enters nested objects, while the collecting of PARAMs steps over them
  // and goes on behind them. That is why "c" still goes to the outer control.
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[0].params, (Params{{"a", "1"}, {"c", "3"}}));
  EXPECT_EQ(nested[1].params, (Params{{"b", "2"}}));

  // Deep nesting, many controls and many PARAMs stay within bounds.
  std::string deep(200000, ' ');
  deep.clear();
  for (int i = 0; i < 50000; ++i) deep += "<div>";
  deep += "<object type=application/x-korvex-object></object>";
  // Only an upper bound, as the parser may give up before it reaches the object at this depth.
  // What counts is that the walk gets through without recursion.
  EXPECT_LE(Read(deep).size(), 1u);
  std::string many;
  for (size_t i = 0; i < kMaxControls + 5; ++i)
    many += "<object type=application/x-korvex-object></object>";
  EXPECT_EQ(Read(many).size(), kMaxControls);
  std::string params = "<object type=application/x-korvex-object>";
  for (size_t i = 0; i < kMaxParams + 5; ++i) params += "<param name=p value=v>";
  // PARAMs of the same name are all kept here, so the limit alone cuts 261 to 256.
  EXPECT_EQ(Read(params + "</object>").at(0).params.size(), kMaxParams);
  EXPECT_TRUE(Read("").empty());
  EXPECT_TRUE(Read(std::string("\0\xff\xfe<object", 9)).empty());
}

// A browser running script never parses NOSCRIPT's fallback into elements, nor TEMPLATE's
// content: neither is a control then, and the real OBJECT after them keeps its own place.
TEST(PageReaderTest, FallbacksCountOnlyWithoutScript) {
  // The start tag is in capitals and has an attribute, the end tag is in small letters: the cut
  // must match both.
  const std::string page =
      "<NOSCRIPT class=x><object id=fallback type=application/x-korvex-object>"
      "<param name=SRC value=old.kvx></object></noscript>"
      "<template><object id=inert type=application/x-korvex-object></object></template>"
      "<object id=real type=application/x-korvex-object><param name=SRC value=new.kvx>"
      "</object>";
  const auto ids = [](const std::vector<ControlEntry>& controls) {
    std::vector<std::string> out;
    for (const ControlEntry& c : controls) out.push_back(c.id);
    return out;
  };
  EXPECT_EQ(ids(Read(page, /*scripting=*/true)), (std::vector<std::string>{"real"}));
  // TEMPLATE content is dropped in either mode; only NOSCRIPT depends on scripting.
  EXPECT_EQ(ids(Read(page, /*scripting=*/false)), (std::vector<std::string>{"fallback", "real"}));
  EXPECT_EQ(Read(page, true).at(0).params, (Params{{"SRC", "new.kvx"}}));
  // Its text runs to its end tag; without one, to the page's end. A longer name is
  // another element.
  EXPECT_TRUE(Read("<noscript><object type=application/x-korvex-object></object>", true).empty());
  // The name must be followed by a blank, '/' or '>', and here an 's' follows.
  EXPECT_EQ(Read("<noscripts><object type=application/x-korvex-object></object>", true).size(), 1u);
}

TEST(PageReaderTest, SetParamAddsOrReplacesIgnoringCase) {
  ControlEntry control;
  // "src" rewrites the first entry in place, with the new spelling, and erases "Src". "BGCOLOR"
  // matches nothing and goes to the end.
  control.params = {{"SRC", "a"}, {"speed", "1"}, {"Src", "b"}};
  SetParam(&control, "src", "c");
  SetParam(&control, "BGCOLOR", "00FF00");
  EXPECT_EQ(control.params, (Params{{"src", "c"}, {"speed", "1"}, {"BGCOLOR", "00FF00"}}));
}

TEST(PageReaderTest, ObjectReportKeepsEachObjectsPlace) {
  // The second line begins with a blank, which makes its ID field empty. "broken%2" lacks a hex
  // digit, and "odd 1 2 name" has a name without a value, four fields where the count must be odd.
  const std::vector<ControlEntry> controls = ReadObjectReport(
      "real 640 480px SRC a%20b.kvx %20 dropped%20nameless %20Speed%0A 2\n"
      " 50%25 -3\n"
      "broken%2 1 2\n"
      "odd 1 2 name\n"
      "last 99999 7 v%E2%82%AC %25");
  ASSERT_EQ(controls.size(), 5u);
  EXPECT_EQ(controls[0].id, "real");
  EXPECT_EQ(controls[0].width, 640);
  EXPECT_EQ(controls[0].height, 480);
  EXPECT_EQ(controls[0].params, (Params{{"SRC", "a b.kvx"}, {"Speed", "2"}}));
  EXPECT_EQ(controls[1].id, "object2");
  EXPECT_EQ(controls[1].width, 0);
  EXPECT_EQ(controls[1].height, 0);
  // Lines the script could not have written declare nothing but keep their places.
  for (const size_t i : {2u, 3u}) {
    EXPECT_EQ(controls[i].id, "object" + std::to_string(i + 1));
    EXPECT_TRUE(controls[i].params.empty());
  }
  EXPECT_EQ(controls[4].width, 0);
  EXPECT_EQ(controls[4].height, 7);
  EXPECT_EQ(controls[4].params, (Params{{"v\u20ac", "%"}}));

  std::string many;
  // The newline that ends a line does not start another, empty control.
  for (size_t i = 0; i < kMaxControls + 5; ++i) many += "x 1 1\n";
  EXPECT_EQ(ReadObjectReport(many).size(), kMaxControls);
  EXPECT_TRUE(ReadObjectReport("").empty());
}

}  // namespace
}  // namespace platform::plenar_host
