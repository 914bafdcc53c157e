/*
 * Checks how a linked video path is derived, stored, loaded and found again, against a fake host
 * whose movie folder, file list and locate or dialog answers are plain fields. The tests set those
 * fields where they matter, call MVLinkedPathInfo and compare all three texts at once through Read
 * and Forms, so a form that changes when it should have stayed put is noticed. The fixture then
 * expects no host path object to be left alive.
 */
#include "xtras/vidarro/media_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "xtras/vidarro/test_host.h"

namespace vidarro {
namespace {

struct Forms {
  std::string display, relative, full;
  bool operator==(const Forms&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Forms& f) {
  return out << '[' << f.display << ", " << f.relative << ", " << f.full << ']';
}

// The getters hand over new[] arrays, which the unique_ptrs free with delete[] after the strings
// are copied.
Forms Read(const MVLinkedPathInfo& info) {
  std::unique_ptr<char[]> d(info.GetDisplayFilenameString());
  std::unique_ptr<char[]> r(info.GetRelativePathString());
  std::unique_ptr<char[]> f(info.GetString());
  return {d.get(), r.get(), f.get()};
}

class MediaPathTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(host.live_paths, 0); }
  testing::TestHost host;
};

TEST_F(MediaPathTest, InitialPathDerivesTheOtherForms) {
  struct Case {
    const char* folder;
    const char* full;
    Forms expected;
  };
  // The relative form starts at the folder's last separator, which is why "@" is followed by a
  // slash. The folder given as the file itself has no name left, so two of its forms are empty.
  const Case cases[] = {
      {"/movies/", "/movies/clip.mp4", {"clip.mp4", "@/clip.mp4", "/movies/clip.mp4"}},
      {"/movies/", "/movies/sub/clip.mp4", {"clip.mp4", "@/sub/clip.mp4", "/movies/sub/clip.mp4"}},
      // Elsewhere, or in a folder that merely starts like the movie's: the bare name.
      {"/movies/", "/other/clip.mp4", {"clip.mp4", "clip.mp4", "/other/clip.mp4"}},
      {"/movies/", "/moviesX/clip.mp4", {"clip.mp4", "clip.mp4", "/moviesX/clip.mp4"}},
      {"/movies/", "/movies/", {"", "", "/movies/"}},
      {"", "/movies/clip.mp4", {"clip.mp4", "clip.mp4", "/movies/clip.mp4"}},
      // Already relative: kept as it stands.
      {"/movies/", "@/clip.mp4", {"clip.mp4", "@/clip.mp4", "@/clip.mp4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    host.movie_folder = c.folder;
    MVLinkedPathInfo info(&host);
    EXPECT_EQ(info.SetInitialPath(c.full, -1), 0);
    EXPECT_EQ(Read(info), c.expected);
  }
  // Each info in the loop is gone by now, so only the host's starting reference may remain.
  EXPECT_EQ(host.refs, 1);
}

TEST_F(MediaPathTest, BlocksRoundTripTheThreeTextsAsStored) {
  host.movie_folder = "/movies/";
  MVLinkedPathInfo empty(&host);
  // Three empty texts: each stored as its size (the terminator counted by the host, plus
  // one) and that many zero bytes.
  EXPECT_EQ(empty.getStringSize(), 12 + 3 * 2);
  EXPECT_EQ(empty.getPropsSize(), empty.getStringSize() + 4);
  std::unique_ptr<uint8_t[]> empty_block(empty.GetSaveStream());
  // Each text takes 6 bytes: the little-endian length 2, then two zeros.
  const uint8_t expected_empty[18] = {2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(empty_block.get(), expected_empty, sizeof(expected_empty)), 0);

  // A relative path edited by hand no longer matches the full path; nothing is derived again.
  MVLinkedPathInfo edited("clip.mp4", "@/elsewhere/clip.mp4", "/movies/clip.mp4", -1, &host);
  // The texts of 8, 20 and 16 characters are stored as 10, 22 and 18 bytes, and with 12 bytes of
  // lengths the block is 62.
  const int32_t size = edited.getStringSize();
  std::unique_ptr<uint8_t[]> block(edited.GetSaveStream());
  MVLinkedPathInfo loaded(&host);
  ASSERT_TRUE(loaded.LoadFromStream(size, block.get()));
  EXPECT_EQ(Read(loaded), Read(edited));
  EXPECT_EQ(loaded.getStringSize(), size);
}

TEST_F(MediaPathTest, MalformedBlocksAreRefusedOrCut) {
  MVLinkedPathInfo info("d", "r", "/f", -1, &host);
  const Forms kept = Read(info);
  // Length and bytes are given apart so that they can disagree.
  auto block = [](std::vector<std::pair<uint32_t, std::string>> parts) {
    std::vector<uint8_t> out;
    for (const auto& [length, bytes] : parts) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
  };
  // The third block is 11 bytes, below the 12 that three lengths take. The fourth has 4 bytes left
  // where its second text claims 0xFFFFFFFF. The last is wrong only in its third text, after two
  // good ones, which shows that no path is set early.
  const std::vector<std::vector<uint8_t>> refused = {
      {},
      {1, 0, 0},
      block({{2, "a"}, {2, std::string("b\0", 2)}}),              // third length missing
      block({{2, std::string("a\0", 2)}, {0xFFFFFFFF, ""}, {0, ""}}),  // runs past the end
      block({{2, std::string("a\0", 2)}, {1, "b"}, {5, "/c"}}),
  };
  for (const auto& bytes : refused) {
    EXPECT_FALSE(info.LoadFromStream(static_cast<int32_t>(bytes.size()), bytes.data())) << bytes.size();
    EXPECT_EQ(Read(info), kept);
  }
  // Texts without a zero inside their length are cut at it; bytes after a zero are ignored.
  const auto cut = block({{3, "abc"}, {4, std::string("r\0xy", 4)}, {2, "/f"}});
  ASSERT_TRUE(info.LoadFromStream(static_cast<int32_t>(cut.size()), cut.data()));
  EXPECT_EQ(Read(info), (Forms{"abc", "r", "/f"}));
}

TEST_F(MediaPathTest, ResolveTriesFullThenRelativeThenName) {
  struct Case {
    const char* what;
    const char* folder;
    std::vector<std::string> files;
    int ask_user;
    const char* locate_answer;
    MoaError result;
    Forms expected;
    int locate_calls;
  };
  const Forms stored = {"clip.mp4", "@/clip.mp4", "/old/clip.mp4"};
  // Found beside the movie, only the full text changes. Found by locate, all three are derived
  // again, and "/found/" lies outside "/new/", so the relative form is just the name. An answer
  // with no file behind it counts as not found, and the stored texts return.
  const Case cases[] = {
      {"full path present", "/new/", {"/old/clip.mp4", "/new/clip.mp4"}, 0, "", 0, stored, 0},
      {"beside the movie", "/new/", {"/new/clip.mp4"}, 0, "", 0,
       {"clip.mp4", "@/clip.mp4", "/new/clip.mp4"}, 0},
      {"missing, not asking", "/new/", {}, 0, "/found/clip.mp4", 1, stored, 0},
      {"missing, located", "/new/", {"/found/x.mp4"}, 1, "/found/x.mp4", 0,
       {"x.mp4", "x.mp4", "/found/x.mp4"}, 1},
      {"missing, located where there is no file", "/new/", {}, 1, "/found/x.mp4", 1, stored, 1},
      {"missing, the user cancels", "/new/", {}, 1, "", 1, stored, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.movie_folder = c.folder;
    host.files = {c.files.begin(), c.files.end()};
    host.locate_answer = c.locate_answer;
    host.locate_calls = 0;
    MVLinkedPathInfo info(stored.display.c_str(), stored.relative.c_str(), stored.full.c_str(), -1, &host);
    EXPECT_EQ(info.ResolvePath(&host.asset_callback, c.ask_user), c.result);
    EXPECT_EQ(Read(info), c.expected);
    EXPECT_EQ(host.locate_calls, c.locate_calls);
  }
  // A file object the host cannot make means absent.
  host.files = {"/old/clip.mp4"};
  // The file is listed as present, yet it cannot be checked without a file object, so each of the
  // three forms fails.
  host.fail_file_objects = true;
  MVLinkedPathInfo info(stored.display.c_str(), stored.relative.c_str(), stored.full.c_str(), -1, &host);
  EXPECT_EQ(info.ResolvePath(&host.asset_callback, 0), 1);
  EXPECT_EQ(Read(info), stored);
}

TEST_F(MediaPathTest, TheFileDialogSetsAllThreeForms) {
  host.movie_folder = "/movies/";
  MVLinkedPathInfo info(&host);
  EXPECT_NE(info.GetFileName(), 0);  // cancelled
  EXPECT_EQ(Read(info), (Forms{"", "", ""}));
  host.dialog_answer = "/movies/a/b.mov";
  EXPECT_EQ(info.GetFileName(), 0);
  EXPECT_EQ(Read(info), (Forms{"b.mov", "@/a/b.mov", "/movies/a/b.mov"}));
  // The prompt is recorded for the cancelled dialog too, hence two entries.
  EXPECT_EQ(host.prompts, (std::vector<std::string>{"Select a Movie File:", "Select a Movie File:"}));
}

}  // namespace
}  // namespace vidarro
