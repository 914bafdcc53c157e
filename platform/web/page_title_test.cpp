/*
 * Checks the title, frame and type functions with tables of small pages and paths. The cases run
 * in loops under SCOPED_TRACE, so a failure names its case. The long-title and many-frames inputs
 * are built in code to go past the limits of the header.
 */
#include "platform/web/page_title.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::web {
namespace {

TEST(PageTitleTest, ReadsTheFirstTitle) {
  struct Case {
    const char* name;
    std::string html;
    std::string title;
  };
  // The unclosed title and the bare fragments without html or head rely on the parser repairing
  // what it reads.
  const Case kCases[] = {
      {"plain", "<html><head><title>Hello</title></head><body>x</body></html>", "Hello"},
      {"white space folded", "<title>\n  Two\t\twords  </title>", "Two words"},
      {"upper case tag", "<HTML><HEAD><TITLE>Loud</TITLE></HEAD></HTML>", "Loud"},
      {"entities", "<title>a &amp; b &lt;c&gt;</title>", "a & b <c>"},
      {"first of two", "<title>one</title><title>two</title>", "one"},
      {"none", "<html><body><h1>No title</h1></body></html>", ""},
      {"unclosed", "<title>open ended", "open ended"},
      {"empty page", "", ""},
      {"utf-8", "<title>Gr\xC3\xBC\xC3\x9F" "e</title>", "Gr\xC3\xBC\xC3\x9F" "e"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtractTitle(c.html), c.title);
  }
}

TEST(PageTitleTest, CutsLongTitlesOnACharacterBoundary) {
  // The single "x" puts the two-byte characters at odd offsets, so byte 1024 of these 1601 falls
  // in the middle of one and the plain cut would split it.
  std::string long_title = "x";
  for (int i = 0; i < 800; ++i) long_title += "\xC3\xBC";  // two bytes each
  const std::string title = ExtractTitle("<title>" + long_title + "</title>");
  ASSERT_LE(title.size(), kMaxTitleBytes);
  // Backing up costs one byte here, which leaves 1023: the "x" and 511 whole characters.
  EXPECT_GE(title.size(), kMaxTitleBytes - 1);
  EXPECT_EQ(title.substr(0, 3), "x\xC3\xBC");
  EXPECT_NE(static_cast<unsigned char>(title.back()), 0xC3);  // no half character
}

TEST(PageTitleTest, ListsFramesWithASource) {
  std::string many;
  // Forty frames with unquoted sources, more than the limit of 16.
  for (int i = 0; i < 40; ++i) many += "<iframe src=f" + std::to_string(i) + "></iframe>";
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> frames;  // "src name"
  };
  const Case kCases[] = {
      {"frameset",
       "<frameset><frame src=a.html name=left><FRAME SRC=b.html></frameset>",
       {"a.html left", "b.html "}},
      {"iframes in the body", "<body><p><iframe name=x src='/ads.html'></iframe></p></body>",
       {"/ads.html x"}},
      {"without a source", "<iframe name=empty></iframe><iframe src=''></iframe>", {}},
      {"bounded", many, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const PageOutline outline = ReadPageOutline(c.html);
    std::vector<std::string> frames;
    // The space is added even when the name is empty, hence the trailing space in "b.html ".
    for (const PageFrame& f : outline.frames) frames.push_back(f.src + " " + f.name);
    // The table leaves this case's frames empty, so it is checked by count and by its last entry:
    // f0 to f15 are kept in order, and f16 onwards are dropped.
    if (std::string(c.name) == "bounded") {
      ASSERT_EQ(frames.size(), kMaxFrames);
      EXPECT_EQ(frames.back(), "f15 ");
    } else {
      EXPECT_EQ(frames, c.frames);
    }
  }
}

TEST(PageTitleTest, TypesByExtension) {
  struct Case {
    const char* path;
    const char* mime;
    const char* shown;
  };
  // Covers an upper-case extension and a dot that stands in a folder's name; the last column shows
  // that only text/html gets a name of its own.
  const Case kCases[] = {
      {"/a/b.html", "text/html", "HTML Document"},
      {"/a/b.HTM", "text/html", "HTML Document"},
      {"/a/notes.txt", "text/plain", "text/plain"},
      {"/a/pic.png", "image/png", "image/png"},
      {"/a.dir/noext", "application/octet-stream", "application/octet-stream"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MimeTypeOfPath(c.path), c.mime);
    EXPECT_EQ(DocumentType(MimeTypeOfPath(c.path)), c.shown);
  }
}

}  // namespace
}  // namespace platform::web
