/*
 * Checks how the engine server's program is rebuilt from a library and a patch, and how an old
 * copy is removed. Patch() assembles small patches by hand, so the applier meets bytes that the
 * patch maker did not produce; a round trip then joins the two. The file and build tests work on
 * real files in scratch directories. Most removal cases run on ScriptedRemoval, a set of names in
 * memory with a settable clock, and on a memory registry, so that refusals, taken names and ticks
 * can be chosen.
 */
#include "player/host/engine_server_build.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/settings/registry.h"
#include "platform/settings/settings_test_support.h"
#include "tools/kvx-patch/patch_maker.h"

namespace plenar {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::settings::ScratchDirectory;

TEST(ReadVarNumberTest, EachWidthAndItsEscape) {
  struct Case {
    Bytes bytes;
    uint64_t value;
  };
  // A value up to 254 takes one byte. A field of all ones passes on to the next wider one, of two,
  // three and then four bytes, low byte first, and the skipped maximum is added: 255, 255 255, 1 0
  // 0 reads as 255 + 65535 + 1 = 65791. The four-byte field has no escape, so all ones there is an
  // ordinary value.
  const Case cases[] = {
      {{0}, 0},
      {{254}, 254},
      {{255, 0, 0}, 255},
      {{255, 254, 255}, 255 + 65534},
      {{255, 255, 255, 1, 0, 0}, 65791},
      {{255, 255, 255, 254, 255, 255}, 255 + 65535 + 16777214},
      {{255, 255, 255, 255, 255, 255, 0, 0, 0, 0}, 255 + 65535 + 16777215},
      // The widest field does not wrap past 32 bits.
      {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, 255ull + 65535 + 16777215 + 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    size_t cursor = 0;
    uint64_t value = 0;
    ASSERT_TRUE(ReadVarNumber(c.bytes, &cursor, &value)) << c.value;
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(cursor, c.bytes.size()) << c.value;
    Bytes written;
    WriteVarNumber(c.value, &written);
    // Writing has to give back the very same bytes, so the boundary values are pinned to one form:
    // 255 becomes 255 0 0, never a lone 255, which would be an unfinished escape.
    EXPECT_EQ(written, c.bytes) << c.value;
    // Every shorter prefix runs out.
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      size_t at = 0;
      EXPECT_FALSE(ReadVarNumber(std::span(c.bytes).first(n), &at, &value)) << c.value << " " << n;
    }
  }
}

// A patch of `length` output bytes with the given blocks and literal bytes.
Bytes Patch(uint32_t length, const std::vector<std::array<uint32_t, 3>>& blocks,
            const Bytes& literals) {
  // The layout is the three-letter mark, the output length, the block count, the blocks, the
  // literal count and the literals. A block's gap and count are variable-width, while its source
  // offset is a fixed three bytes.
  Bytes patch = {'K', 'V', 'P'};
  auto u24 = [&](uint32_t v) {
    // Low byte first; bits above the 24th are dropped, so 0xFFFFFF is the largest value a test can
    // pass here.
    for (int i = 0; i < 3; ++i) patch.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u24(length);
  u24(static_cast<uint32_t>(blocks.size()));
  for (const auto& [gap, count, offset] : blocks) {
    WriteVarNumber(gap, &patch);
    WriteVarNumber(count, &patch);
    u24(offset);
  }
  u24(static_cast<uint32_t>(literals.size()));
  patch.insert(patch.end(), literals.begin(), literals.end());
  return patch;
}

TEST(ApplyBinaryPatchTest, BlocksAndLiteralsFillTheOutputInOrder) {
  const Bytes source = {'a', 'b', 'c', 'd', 'e', 'f'};
  Bytes out;
  // No blocks: every byte is a literal.
  ASSERT_TRUE(ApplyBinaryPatch(source, Patch(3, {}, {'x', 'y', 'z'}), &out));
  EXPECT_EQ(out, (Bytes{'x', 'y', 'z'}));
  // Gaps count from the end of the previous block; literals fill the gaps and the tail.
  ASSERT_TRUE(ApplyBinaryPatch(source, Patch(9, {{1, 2, 4}, {2, 3, 0}}, {'1', '2', '3', '4'}),
                               &out));
  // Gap 1 takes "1", the first block copies 2 bytes from offset 4, "ef", gap 2 takes "23", the
  // second block copies 3 from offset 0, "abc", and "4" fills the tail: 1 + 2 + 2 + 3 + 1 = 9.
  EXPECT_EQ(std::string(out.begin(), out.end()), "1ef23abc4");
  // Empty output; extra patch bytes after the literals are not read.
  ASSERT_TRUE(ApplyBinaryPatch(source, Patch(0, {}, {'q'}), &out));
  EXPECT_TRUE(out.empty());
}

TEST(ApplyBinaryPatchTest, RefusesEveryOutOfBoundsPatch) {
  const Bytes source = {'a', 'b', 'c', 'd'};
  // One literal, four source bytes and one tail literal make up the 6 bytes, so this patch uses
  // each of its parts.
  const Bytes good = Patch(6, {{1, 4, 0}}, {'x', 'y'});
  Bytes lying = good;
  // The mark and the length take bytes 0 to 5 and the count bytes 6 to 8, so the one block is now
  // announced as 0x7F0001 blocks.
  lying[8] = 0x7F;  // the block count's high byte
  Bytes out;
  ASSERT_TRUE(ApplyBinaryPatch(source, good, &out));
  struct Case {
    const char* what;
    Bytes patch;
  };
  // Each entry breaks one bound. The first copies 4 bytes from offset 1 of a 4-byte source; the
  // second copies nothing, yet its offset 5 is refused; the two-block entry needs 4 + 3 = 7 bytes
  // of a 6-byte output.
  const Case cases[] = {
      {"block past the source", Patch(6, {{0, 4, 1}}, {'x', 'y'})},
      {"offset beyond the source", Patch(6, {{0, 0, 5}}, {'x'})},
      {"block past the output", Patch(6, {{3, 4, 0}}, {'x', 'y', 'z'})},
      {"gap past the output", Patch(6, {{7, 0, 0}}, {})},
      {"second block past the output", Patch(6, {{0, 4, 0}, {0, 3, 0}}, {})},
      {"literals run out", Patch(6, {{1, 4, 0}}, {'x'})},
      {"count larger than the patch", lying},
      {"huge length", Patch(0xFFFFFF, {}, {'x'})},
  };
  for (const Case& c : cases) {
    // The byte put in beforehand shows that a refused patch clears the output instead of leaving
    // old or partial bytes.
    out = {1};
    EXPECT_FALSE(ApplyBinaryPatch(source, c.patch, &out)) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
  // Every truncation of a good patch before its last literal fails.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(ApplyBinaryPatch(source, std::span(good).first(n), &out)) << n;
  }
}

TEST(ApplyBinaryPatchTest, MadePatchesRoundTrip) {
  Bytes source(70000);
  uint32_t state = 1;
  for (uint8_t& b : source) {
    // A fixed seed gives the same noise on each run, and unsigned overflow wraps by definition.
    // The byte comes from bits 16 to 23, since the low bits of such a generator repeat after short
    // periods.
    state = state * 1103515245 + 12345;
    b = static_cast<uint8_t>(state >> 16);
  }
  Bytes edited = source;
  // The edits shift the data by +3, then by -100, change one byte in place and repeat an earlier
  // run at the end, so matches have to be found at several distances: 70000 + 3 - 100 + 390 =
  // 70293 bytes.
  edited.insert(edited.begin() + 100, {'n', 'e', 'w'});
  edited.erase(edited.begin() + 5000, edited.begin() + 5100);
  edited[40000] ^= 0xFF;
  edited.insert(edited.end(), source.begin() + 10, source.begin() + 400);  // a moved run
  const Bytes empty;
  // The empty source leaves nothing to copy, so that patch has to carry all 70000 bytes as
  // literals; the empty target needs none.
  const Bytes cases[][2] = {{source, edited}, {source, source}, {empty, source},
                            {source, empty}, {edited, source}};
  for (const auto& [from, to] : cases) {
    Bytes patch;
    tools::PatchFigures figures;
    ASSERT_TRUE(tools::MakeBinaryPatch(from, to, &patch, &figures));
    EXPECT_EQ(figures.bytes, patch.size());
    Bytes out;
    ASSERT_TRUE(ApplyBinaryPatch(from, patch, &out));
    EXPECT_EQ(out, to);
  }
  Bytes patch;
  tools::PatchFigures figures;
  tools::MakeBinaryPatch(source, edited, &patch, &figures);
  // Only the three inserted bytes and the flipped one are new, so a result this small shows that
  // the moved run and the shifted parts were found in the source.
  EXPECT_LT(patch.size(), 200u) << "an edit patches as blocks, not literals";
  EXPECT_FALSE(tools::MakeBinaryPatch(Bytes(kPatchMaxFileSize + 1), source, &patch, &figures));
}

TEST(WholeFileTest, WritesThroughARenameAndReadsBack) {
  ScratchDirectory dir;
  const std::string path = dir.File("server");
  const Bytes bytes(200000, 7);
  ASSERT_TRUE(WriteWholeFile(path, bytes, 0755));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Two bytes are already in the vector, so the file's contents must start at index 2.
  Bytes read = {1, 2};
  ASSERT_TRUE(ReadWholeFile(path, &read));
  ASSERT_EQ(read.size(), bytes.size() + 2);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.begin() + 2)) << "appended";
  // A failed read leaves the vector as it was; a failed write leaves no temporary file.
  Bytes kept = {9};
  EXPECT_FALSE(ReadWholeFile(dir.File("missing"), &kept));
  // On Linux a directory can be opened for reading but not read, which is a different failure from
  // the missing file.
  EXPECT_FALSE(ReadWholeFile(dir.path(), &kept));
  EXPECT_EQ(kept, Bytes{9});
  EXPECT_FALSE(WriteWholeFile(dir.File("no/such/dir"), bytes));
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename());
  // This also covers the successful write above: its temporary name must be gone after the rename.
  EXPECT_EQ(names, std::set<std::string>{"server"});
}

TEST(BuildEngineExeTest, WritesTheServerOnlyFromAGoodPatch) {
  ScratchDirectory dir;
  const Bytes library = {'l', 'i', 'b', 'r', 'a', 'r', 'y', ' ', 'b', 'y', 't', 'e', 's'};
  platform::settings::WriteFile(dir.File("lib"), std::string(library.begin(), library.end()));
  // Seven bytes copied from the library, "library", and three literals, "-xe", give the 10 bytes
  // expected below.
  const Bytes patch = Patch(10, {{0, 7, 0}}, {'-', 'x', 'e'});
  platform::settings::WriteFile(dir.File("kvxed.dat"), std::string(patch.begin(), patch.end()));
  // Ends after the first of the three length bytes.
  platform::settings::WriteFile(dir.File("bad.dat"), "KVP\x0a");
  ASSERT_TRUE(BuildEngineExeFrom(dir.File("lib"), dir.File("kvxed.dat"), dir.File("kvxe")));
  EXPECT_EQ(platform::settings::ReadFile(dir.File("kvxe")), "library-xe");
  EXPECT_EQ(access(dir.File("kvxe").c_str(), X_OK), 0);
  EXPECT_FALSE(BuildEngineExeFrom(dir.File("lib"), dir.File("bad.dat"), dir.File("kvxe2")));
  EXPECT_FALSE(BuildEngineExeFrom(dir.File("lib"), dir.File("missing.dat"), dir.File("kvxe2")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("kvxe2")));
}

TEST(ModuleSiblingPathTest, NamesFilesBesideTheModule) {
  std::string self;
  ASSERT_TRUE(ModuleSiblingPath(reinterpret_cast<const void*>(&ReadVarNumber), &self, "", ""));
  ASSERT_EQ(self.front(), '/');
  // ReadVarNumber is linked into the test program, so the module that holds its address is the
  // program itself. The comparison is by file identity, as the /proc entry is a link.
  EXPECT_TRUE(std::filesystem::equivalent(self, "/proc/self/exe"));
  const std::string directory = self.substr(0, self.rfind('/') + 1);
  std::string server;
  std::string patch;
  ASSERT_TRUE(EngineExePath(reinterpret_cast<const void*>(&ReadVarNumber), &server));
  ASSERT_TRUE(PatchDataPath(reinterpret_cast<const void*>(&ReadVarNumber), &patch));
  EXPECT_EQ(server, directory + "kvxe");
  EXPECT_EQ(patch, directory + "kvxed.dat");
  int on_stack = 0;
  // A stack address belongs to no loaded module.
  EXPECT_FALSE(ModuleSiblingPath(&on_stack, &server, "kvxe", ""));
}

// Removal with unlink refused for the chosen paths, renames kept in `renamed`.
struct ScriptedRemoval {
  // The entry "*" refuses every path.
  std::set<std::string> undeletable;
  std::set<std::string> existing;
  std::vector<std::string> renamed;
  uint32_t tick = 0;

  // The callbacks hold a pointer to this object, so it must outlive them; they see changes made to
  // the sets and the tick between calls.
  FileRemoval Ops() {
    FileRemoval ops;
    ops.unlink = [this](const char* path) {
      // Refusal is tested before existence, so a refused path reports EACCES even when it is not
      // in the set.
      if (undeletable.count(path) || undeletable.count("*")) {
        errno = EACCES;
        return -1;
      }
      if (!existing.erase(path)) {
        errno = ENOENT;
        return -1;
      }
      return 0;
    };
    ops.rename_no_replace = [this](const char* from, const char* to) {
      if (existing.count(to) || !existing.count(from)) {
        errno = EEXIST;
        return -1;
      }
      existing.erase(from);
      existing.insert(to);
      renamed.push_back(to);
      return 0;
    };
    ops.tick_ms = [this] { return tick; };
    return ops;
  }
};

class DeleteOrScheduleDeleteTest : public testing::Test {
 protected:
  // The assignment runs in the body, after the members are initialised, so the null initialiser of
  // previous_ does not overwrite the saved registry.
  DeleteOrScheduleDeleteTest() { previous_ = platform::settings::SetRegistry(&registry_); }
  ~DeleteOrScheduleDeleteTest() override { platform::settings::SetRegistry(previous_); }
  // Returns the raw data, including a stored terminating zero; a value that was not set reads as
  // empty.
  std::string RunOnce(uint32_t number) {
    platform::settings::RegistryValue value;
    registry_.GetValue(platform::settings::Root::kCurrentUser, kRunOnceKey,
                       ScheduledDeleteValueName(number), &value);
    return std::string(value.data.begin(), value.data.end());
  }
  platform::settings::MemoryRegistry registry_;
  platform::settings::Registry* previous_ = nullptr;
};

TEST_F(DeleteOrScheduleDeleteTest, RenamesWhatCannotBeDeletedAndSchedulesOnlyAsALastResort) {
  ScriptedRemoval files;
  files.tick = 9100 * 3 + 17;  // the tick counts modulo 9100
  files.existing = {"/d/kvxe", "/d/kvxe.exe", "/d/kvxe17"};
  // Missing and deletable files are removed at once.
  EXPECT_TRUE(DeleteOrScheduleDelete("/d/gone", files.Ops()));
  files.existing.insert("/d/plain");
  EXPECT_TRUE(DeleteOrScheduleDelete("/d/plain", files.Ops()));
  EXPECT_TRUE(files.renamed.empty());
  // The running file's name cannot be removed, the renamed one can: kvxe17 is taken, so
  // t + 1.
  files.undeletable = {"/d/kvxe"};
  EXPECT_TRUE(DeleteOrScheduleDelete("/d/kvxe", files.Ops()));
  // The tick gives 17, which is taken, and 17 + 1 = 18 is free. The renamed file can then be
  // unlinked, so no RunOnce value is written.
  EXPECT_EQ(files.renamed, std::vector<std::string>{"/d/kvxe18"});
  EXPECT_FALSE(files.existing.count("/d/kvxe18"));
  EXPECT_TRUE(RunOnce(18).empty());
  // Nothing can be removed: the number goes before the extension and the RunOnce value
  // removes the renamed file.
  files.undeletable = {"*"};
  EXPECT_TRUE(DeleteOrScheduleDelete("/d/kvxe.exe", files.Ops()));
  EXPECT_EQ(files.renamed.back(), "/d/kvxe17.exe");
  EXPECT_EQ(RunOnce(17), std::string("rm -f -- '/d/kvxe17.exe'") + '\0');
  // A second file in the same millisecond tries t + 1, t + 4, ...
  files.existing.insert("/d/kvxe.exe");
  files.existing.insert("/d/kvxe18.exe");
  EXPECT_TRUE(DeleteOrScheduleDelete("/d/kvxe.exe", files.Ops()));
  // 17 was used by the rename before and 18 was just added, so the third try, 17 + 2 * 2 = 21, is
  // the first free one.
  EXPECT_EQ(files.renamed.back(), "/d/kvxe21.exe");
  // No free name among the 31 tries.
  files.existing = {"/d/x"};
  // The tries add i * i for i from 0 to 30, so the taken names run from x17 to x917.
  for (uint32_t i = 0; i <= 30; ++i) files.existing.insert("/d/x" + std::to_string(17 + i * i));
  const size_t renames = files.renamed.size();
  EXPECT_FALSE(DeleteOrScheduleDelete("/d/x", files.Ops()));
  EXPECT_EQ(files.renamed.size(), renames);
}

TEST(DeleteOrScheduleDeleteSystemTest, RemovesRealFiles) {
  ScratchDirectory dir;
  platform::settings::WriteFile(dir.File("kvxe"), "old");
  EXPECT_TRUE(DeleteOrScheduleDelete(dir.File("kvxe")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("kvxe")));
  // Deleting a file that is already gone counts as success.
  EXPECT_TRUE(DeleteOrScheduleDelete(dir.File("kvxe")));
  // The system's rename never replaces a file.
  platform::settings::WriteFile(dir.File("a"), "a");
  platform::settings::WriteFile(dir.File("b"), "b");
  const FileRemoval ops = SystemFileRemoval();
  EXPECT_NE(ops.rename_no_replace(dir.File("a").c_str(), dir.File("b").c_str()), 0);
  EXPECT_EQ(platform::settings::ReadFile(dir.File("b")), "b");
}

}  // namespace
}  // namespace plenar
