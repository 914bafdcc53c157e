// A multiplexed stream whose allocations are refused one at a time: the sub-object whose
// making, buffering, attaching or reading was refused goes; the others are read whole and
// none stays reading; the objects after the stream keep the indices their writer gave
// (unless the stream object itself could not be made or opened).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "player/format/content_base.h"
#include "player/format/object_file_test_util.h"
#include "testing/common/object_file_builder.h"
#include "testing/failing_allocator/failing_allocator.h"

namespace plenar {
namespace {

using tools::Bytes;
using tools::MultiStreamClose;
using tools::MultiStreamPacket;
using tools::Slice;

constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

Bytes Head() { return tools::HeaderPayload({1, 2, 3, 4, 5, 6}, {"a", "b", "c", "d", "e"}); }

// The tree's lines without the payload sizes: an object whose read failed (its reader
// reports a refused block as a failed read) stays, as one cut short does, with fewer bytes.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t bytes = line.find(" bytes");
    if (bytes != std::string::npos) line.erase(line.rfind(' ', bytes - 1));
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// No object of the tree below base is left reading.
bool NoneReading(const CChunkObject* object) {
  for (; object; object = object->GetNextSibling()) {
    if (object->IsReading() || !NoneReading(object->GetFirstAttachment()) ||
        !NoneReading(object->GetFirstChild()))
      return false;
  }
  return true;
}

// Three sub-streams whose packets interleave (a node, a node under it, a dummy), then a
// header and a dummy under the stream's dummy, named by the index its writer gave it.
// Indices: 1 the stream, 2 to 4 the sub-objects as their headers complete (the node, the
// dummy, the second node), 5 to 7 taken after the last packet for the three that declined
// progressive data, 8 the header, 9 the dummy.
Bytes InterleavedFile() {
  const Bytes a = tools::SubStreamObject(T("NODE"), 0, Bytes(40, 'a'));
  const Bytes b = tools::SubStreamObject(T("NODE"), 2, Bytes(40, 'b'));
  const Bytes c = tools::SubStreamObject(T("DMMY"), 0, Bytes(30, 'c'));
  const Bytes payload =
      tools::Cat({tools::Le32(3), MultiStreamPacket(0, Slice(a, 0, 13)),
                  MultiStreamPacket(2, Slice(c, 0, 20)), MultiStreamPacket(1, Slice(b, 0, 13)),
                  MultiStreamPacket(0, Slice(a, 13, 30)), MultiStreamPacket(1, Slice(b, 13, 99)),
                  MultiStreamPacket(2, Slice(c, 20, 99)), MultiStreamPacket(0, Slice(a, 30, 99)),
                  MultiStreamClose(0), MultiStreamClose(1), MultiStreamClose(2)});
  return tools::ObjectFileBuilder("0951")
      .Add(tools::TopLevelObject(T("MSTR"), 0, payload))
      .Add(tools::TopLevelObject(T("HEAD"), 0, Head()))
      .Add(tools::TopLevelObject(T("DMMY"), 3, Bytes(5, 'd')))
      .Build();
}

// Two nodes' sub-streams, then close packets of other sub-streams, each of which needs a
// record: a refused record must not end the nodes' reads nor lose the indices they take
// after the last packet. Indices: 1 the stream, 2 and 3 the nodes, 4 and 5 taken for them
// at the end, 6 the header.
Bytes ClosesFile() {
  constexpr int kCloses = 20;
  Bytes payload =
      tools::Cat({tools::Le32(2 + kCloses),
                  MultiStreamPacket(0, tools::SubStreamObject(T("NODE"), 0, Bytes(8, 'a'))),
                  MultiStreamPacket(1, tools::SubStreamObject(T("NODE"), 0, Bytes(8, 'b')))});
  for (int i = 0; i < kCloses; ++i) payload = tools::Cat({payload, MultiStreamClose(2 + i)});
  payload = tools::Cat({payload, MultiStreamClose(0), MultiStreamClose(1)});
  return tools::ObjectFileBuilder("0951")
      .Add(tools::TopLevelObject(T("MSTR"), 0, payload))
      .Add(tools::TopLevelObject(T("HEAD"), 0, Head()))
      .Build();
}

TEST(MultiStreamRefusalTest, ARefusalCostsOneSubObjectAndKeepsLaterIndices) {
  testing::RegisterClassesOnce();
  struct Case {
    const char* name;
    Bytes file;
    const char* table;
  };
  const Case kCases[] = {
      {"interleaved", InterleavedFile(), "1:- 2:NODE 3:DMMY 4:NODE 5:- 6:- 7:- 8:HEAD 9:DMMY"},
      {"closes", ClosesFile(), "1:- 2:NODE 3:NODE 4:- 5:- 6:HEAD 7:- 8:- 9:-"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CContentBase whole;
    ASSERT_EQ(testing::LoadBytes(whole, c.file), kLoadOk);
    ASSERT_EQ(testing::DescribeTable(whole, 9), c.table);
    const std::vector<std::string> whole_words = Words(c.table);
    const std::vector<std::string> whole_lines = Lines(testing::DescribeTree(whole));
    const std::set<std::string> known(whole_lines.begin(), whole_lines.end());
    long refusals = 0;
    long whole_streams_refused = 0;
    for (long n = 0;; ++n) {
      SCOPED_TRACE(n);
      CContentBase content;
      kvx_testing::SetThreadAllocationCountdown(n);
      testing::LoadBytes(content, c.file);
      const bool refused = kvx_testing::ArmedAllocationFailed();
      kvx_testing::SetThreadAllocationCountdown(-1);
      if (!refused) break;
      ++refusals;
      EXPECT_TRUE(NoneReading(content.GetFirstChild()));
      const std::string table = testing::DescribeTable(content, 9);
      if (table.rfind("1:- 2:HEAD", 0) == 0) {
        // The stream object itself was refused before its packets were read: it goes
        // with the sub-objects it would have made, as any refused object goes with what
        // it holds.
        ++whole_streams_refused;
        EXPECT_EQ(testing::DescribeTree(content).find("NODE"), std::string::npos);
        continue;
      }
      // Each object is where and as it is in the whole load, or gone.
      const std::vector<std::string> words = Words(table);
      for (size_t i = 0; i < words.size(); ++i) {
        const std::string empty = std::to_string(i + 1) + ":-";
        EXPECT_TRUE(words[i] == whole_words[i] || words[i] == empty) << words[i];
      }
      for (const std::string& line : Lines(testing::DescribeTree(content)))
        EXPECT_EQ(known.count(line), 1u) << line;
    }
    // Most refusals come while the packets are read, where each costs one sub-object.
    EXPECT_GT(refusals, 20);
    EXPECT_LT(whole_streams_refused, 6);
  }
}

}  // namespace
}  // namespace plenar
