/*
 * Checks how the feed loader and the world loader judge a stream's header, pass its bytes on and
 * come to an end. The tests play the downloading side: they call Append, EndOfData or Abort
 * themselves, while StartLoader lets the loader's own thread drive a recording target. The
 * recorders write to storage declared before the loader, so it outlives the loader, and the tests
 * compare it once the loader has stopped. The verdict on a header falls with the first block that
 * goes past eight bytes, which is why many streams here are split right there. Two later tests run
 * against an engine's real request queue.
 */
#include "player/host/loader_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/engine/world.h"
#include "player/engine/world_loader.h"

namespace plenar {
namespace {

// A loader whose thread is never started: for the header check alone.
class HeaderOnly : public CLoaderThread {
 public:
  bool Append(const void*, int32_t) override { return true; }
  void EndOfData() override {}
  void Abort() override {}

 protected:
  void Begin() override {}
  void Load() override {}
  void Finish() override {}
};

TEST(LoaderThreadTest, HeaderIsDecidedByTheBlockAfterTheEighthByte) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    // One expected return value for each block. 4 stands both for a header not yet decided and for
    // an accepted one; 1 is a wrong magic, 3 a version starting with 01, 5 a newer major and 6 a
    // newer minor version.
    std::vector<int> codes;
  };
  // Ours is 0951. 0952 has the same major 09 and a minor 52 above 51, so 6; 1000 has the major 10
  // above 09, so 5, though its minor 00 is lower. In the pieces case 2 + 4 + 1 + 1 bytes make
  // exactly eight, still 4, and only "rest" brings out the 6.
  const Case kCases[] = {
      {"accepted", {"KVXF0951x"}, {4}},
      {"older", {"KVXF0200x"}, {4}},
      {"exactly eight, then decided", {"KVXF1000", "x"}, {4, 5}},
      {"in pieces", {"KV", "XF09", "5", "2", "rest"}, {4, 4, 4, 4, 6}},
      {"wrong magic", {"KVXG0951x"}, {1}},
      {"no interactivity", {"KVXF0100x"}, {3}},
      {"format 01 above ours still 3", {"KVXF0199x"}, {3}},
      {"newer major", {"KVXF1000x"}, {5}},
      {"newer minor", {"KVXF0952x"}, {6}},
      {"letters above digits", {"KVXF09A0x"}, {6}},
      {"decided once", {"KVXF0951x", "KVXG"}, {4, 4}},
      {"empty blocks", {"", "KVXF0951", "", "z"}, {4, 4, 4, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new loader for each case: it gathers header bytes across calls and keeps its verdict, so a
    // shared one would carry one case into the next.
    HeaderOnly loader;
    std::vector<int> codes;
    for (const std::string& block : c.blocks) {
      codes.push_back(loader.CheckObjectHeader(block.data(), static_cast<int32_t>(block.size())));
    }
    EXPECT_EQ(codes, c.codes);
  }
}

// Notes the loader's requests in order and answers every dialog with one fixed choice. No lock
// guards the calls, so they are read only after the loader has stopped.
class RecordingHost : public CLoaderHost {
 public:
  explicit RecordingHost(int choice) : choice_(choice) {}
  void StartBuiltInNavigation() override { calls.push_back("navigation"); }
  void ShowUpgradePage() override { calls.push_back("upgrade"); }
  int ShowChoiceDialog(int message, int option1, int option2, int option3) override {
    calls.push_back("dialog " + std::to_string(message) + " " + std::to_string(option1) + " " +
                    std::to_string(option2) + " " + std::to_string(option3));
    return choice_;
  }
  std::vector<std::string> calls;

 private:
  int choice_;
};

// Reads the feed to its end, as the engine's reader does.
class RecordingTarget : public CObjectLoadTarget {
 public:
  // Kept outside the target because the loader owns the target. The mutex covers both other
  // fields, which the loader's thread fills and the test reads.
  struct Record {
    std::mutex mutex;
    std::vector<std::string> steps;
    std::string bytes;
  };
  explicit RecordingTarget(Record* record) : record_(record) {}
  void BeginLoad() override { Step("begin"); }
  void Load(CDataFeed* feed) override {
    Step("load");
    // Three bytes at a time make the reads cut across the appended blocks: the 16 bytes of an
    // accepted stream take at least six reads.
    char buffer[3];
    // A result of 0 or less ends the loop; this is how the end of data, a refusal and an abort all
    // release the thread.
    for (int32_t n; (n = feed->Read(buffer, sizeof buffer)) > 0;) {
      std::lock_guard lock(record_->mutex);
      record_->bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  void EndLoad() override { Step("end"); }

 private:
  void Step(const char* step) {
    std::lock_guard lock(record_->mutex);
    record_->steps.push_back(step);
  }
  Record* record_;
};

TEST(LoaderThreadTest, FeedLoaderAsksTheUserAboutNewerObjects) {
  struct Case {
    const char* name;
    std::string version;
    int choice;
    bool accepted;
    std::vector<std::string> calls;
    LoaderRefusal refusal;
  };
  // A dialog entry lists the message and its three options. The choices 111 and 112 refuse the
  // stream, 112 also showing the upgrade page. Closing the dialog, answered as 0, loads on, even
  // for a newer major version. Version 0100 is loaded too, with the built-in navigation started
  // and no question asked.
  const Case kCases[] = {
      {"ours", "0951", 0, true, {}, LoaderRefusal::kNone},
      {"no interactivity", "0100", 0, true, {"navigation"}, LoaderRefusal::kNone},
      {"minor, continue", "0952", 109, true, {"dialog 107 112 109 0"}, LoaderRefusal::kNone},
      {"minor, closed", "0952", 0, true, {"dialog 107 112 109 0"}, LoaderRefusal::kNone},
      {"minor, download",
       "0952",
       112,
       false,
       {"dialog 107 112 109 0", "upgrade"},
       LoaderRefusal::kStoppedByUser},
      {"major, stop", "1000", 111, false, {"dialog 110 112 111 0"}, LoaderRefusal::kStoppedByUser},
      {"major, download",
       "1000",
       112,
       false,
       {"dialog 110 112 111 0", "upgrade"},
       LoaderRefusal::kStoppedByUser},
      {"major, closed", "1000", 0, true, {"dialog 110 112 111 0"}, LoaderRefusal::kNone},
      {"wrong magic", "", 0, false, {}, LoaderRefusal::kNotObject},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingHost host(c.choice);
    RecordingTarget::Record record;
    CFeedLoaderThread loader(&host, std::make_unique<RecordingTarget>(&record));
    ASSERT_TRUE(loader.StartLoader());
    // An empty version picks the header with the wrong magic.
    const std::string header = c.version.empty() ? "KVXD0951" : "KVXF" + c.version;
    // Even the wrong magic is taken here: eight bytes alone decide nothing, and the next Append
    // brings the verdict.
    ASSERT_TRUE(loader.Append(header.data(), 8));
    EXPECT_EQ(loader.Append("body", 4), c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(loader.Append("more", 4));
    }
    loader.EndOfData();
    // The checks below need the loader's thread to be done, since "end" is the last step it
    // records.
    loader.Stop(false);
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_EQ(loader.GetRefusal(), c.refusal);
    std::lock_guard lock(record.mutex);
    // A refused stream ends the reader at once: at most the header got through.
    if (c.accepted) {
      EXPECT_EQ(record.bytes, header + "bodymore");
    } else {
      // Tests that the bytes read are a prefix of the header, from none up to all eight. Anything
      // longer fails, because substr stops at the header's end.
      EXPECT_EQ(header.substr(0, record.bytes.size()), record.bytes);
    }
    // Even a refused load is ended, so that the engine closes it.
    EXPECT_EQ(record.steps, (std::vector<std::string>{"begin", "load", "end"}));
  }
}

TEST(LoaderThreadTest, ShortStreamsReachTheReaderAsAppended) {
  // None of these has a ninth byte, so no verdict falls: even xyzw1234, with its wrong magic,
  // reaches the reader whole and the host is asked nothing.
  for (const std::string stream : {"", "K", "KVXF", "KVXF0951", "xyzw1234"}) {
    SCOPED_TRACE(stream);
    RecordingHost host(0);
    RecordingTarget::Record record;
    CFeedLoaderThread loader(&host, std::make_unique<RecordingTarget>(&record));
    ASSERT_TRUE(loader.StartLoader());
    // The byte lives for one turn of the loop only, so the loader must have copied it by the time
    // Append returns.
    for (char ch : stream) EXPECT_TRUE(loader.Append(&ch, 1));
    loader.EndOfData();
    loader.Stop(false);
    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.bytes, stream);
    EXPECT_TRUE(host.calls.empty());
  }
}

// The control stops the download and the load as soon as the bytes are refused, which may
// be before the loader's thread runs: the load still begins, reads nothing and ends, so
// that the page hears of the failure.
TEST(LoaderThreadTest, ARefusalWhoseAbortComesFirstStillEndsTheLoad) {
  RecordingHost host(0);
  RecordingTarget::Record record;
  CFeedLoaderThread loader(&host, std::make_unique<RecordingTarget>(&record));
  // Twelve bytes in one block go past the header, so this single call both gathers and refuses it,
  // before the loader has been started.
  EXPECT_FALSE(loader.Append("KVXD0951body", 12));
  loader.Abort();
  ASSERT_TRUE(loader.StartLoader());
  loader.Stop(false);
  EXPECT_EQ(loader.GetRefusal(), LoaderRefusal::kNotObject);
  std::lock_guard lock(record.mutex);
  EXPECT_EQ(record.bytes, "");
  EXPECT_EQ(record.steps, (std::vector<std::string>{"begin", "load", "end"}));
}

TEST(LoaderThreadTest, AbortEndsTheReaderAndSkipsTheEnd) {
  RecordingHost host(0);
  RecordingTarget::Record record;
  CFeedLoaderThread loader(&host, std::make_unique<RecordingTarget>(&record));
  ASSERT_TRUE(loader.StartLoader());
  ASSERT_TRUE(loader.Append("KVXF0951abc", 11));
  while (!loader.GetFeed()->IsReaderWaiting()) std::this_thread::yield();
  // The reader is now blocked on an empty feed, so "load" is recorded and the abort has a waiting
  // thread to wake. Without the wait it could come before "begin", the case of the test above,
  // where the end step is still run.
  loader.Abort();
  EXPECT_TRUE(loader.IsAborted());
  // Asked straight after Abort with no Stop between: the loader must have ended by the time Abort
  // returns.
  EXPECT_TRUE(loader.HasEnded());
  std::lock_guard lock(record.mutex);
  EXPECT_EQ(record.steps, (std::vector<std::string>{"begin", "load"}));
}

class RecordingWorld : public CWorldDownloadTarget {
 public:
  explicit RecordingWorld(std::vector<std::string>* calls) : calls_(calls) {}
  void BeginDownload() override { Add("begin"); }
  bool AppendData(const void* bytes, int32_t size) override {
    Add("append " + std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)));
    return true;
  }
  void EndOfData() override { Add("end of data"); }
  void AbortCurrentDownload() override { Add("abort"); }
  void OnDownloadComplete() override { Add("complete"); }

 private:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_->push_back(std::move(call));
  }
  // Keeps entries from the test's thread and the loader's thread apart. It belongs to the target,
  // so the vector itself is read only after the loader's scope has closed.
  std::mutex mutex_;
  std::vector<std::string>* calls_;
};

TEST(LoaderThreadTest, WorldLoaderRefusesWhatIsNoWorldAtItsFirstDecisiveBlock) {
  struct Case {
    const char* name;
    std::string header;
    bool accepted;
  };
  // There is no host to ask here, so a newer version is simply accepted. Format 01xx is refused as
  // no world, whereas the feed loader takes it.
  const Case kCases[] = {
      {"world", "KVXF0951", true},
      {"newer world", "KVXF1000", true},
      {"wrong magic", "KVXD0951", false},
      {"format 01xx", "KVXF0100", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    {
      CWorldLoaderThread loader(std::make_unique<RecordingWorld>(&calls));
      EXPECT_TRUE(loader.Append(c.header.data(), 8));
      EXPECT_EQ(loader.Append("x", 1), c.accepted);
      EXPECT_EQ(loader.GetRefusal(), c.accepted ? LoaderRefusal::kNone : LoaderRefusal::kNotObject);
      loader.EndOfData();
      // The world loader completes on the loader's own thread once the data is in.
      ASSERT_TRUE(loader.StartLoader());
      loader.Stop(false);
    }
    // The eight header bytes reach the world as one block even when the stream is refused
    // afterwards; only the deciding block is held back. The end of data and the completion follow
    // in both cases.
    std::vector<std::string> expected = {"begin", "append " + c.header};
    if (c.accepted) expected.push_back("append x");
    expected.push_back("end of data");
    expected.push_back("complete");
    EXPECT_EQ(calls, expected);
  }
}

// The player replaces its world loader when the next world's download starts and aborts
// the one it replaces, whose completion has made the next request current by then (or is
// about to). The old loader's abort, data and end stay with its own request: every world
// of a run of requests is built.
TEST(LoaderThreadTest, AReplacedWorldLoaderReachesOnlyItsOwnRequest) {
  CLoaderEngine engine;
  CWorldLoader* worlds = engine.GetWorldLoader();
  ASSERT_NE(worlds, nullptr);
  CWorld* world = worlds->NewWorld();
  CLoadWorldParams params;
  params.url = "w.kvx";
  constexpr int kRequests = 3;
  for (int i = 0; i < kRequests; ++i) ASSERT_TRUE(worlds->RequestWorld(world, params, nullptr));
  // Reads the flag of the request now at the front of the queue; the expectation also fails if
  // there is none.
  const auto current_aborted = [&] {
    bool aborted = false;
    EXPECT_TRUE(worlds->GetQueue().WithCurrent(
        nullptr, [&](CLoadRequest* request) { aborted = request->aborted; }));
    return aborted;
  };
  auto previous = std::make_unique<CWorldLoaderThread>(MakeWorldLoaderTarget(&engine));
  // No bytes are needed: ending the data is enough for the loader to complete its request.
  previous->EndOfData();
  ASSERT_TRUE(previous->StartLoader());
  previous->Stop(false);
  for (int i = 1; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    // Each completed loader has taken one request off the queue: 2 are left at i = 1, and 1 at i =
    // 2.
    EXPECT_EQ(worlds->GetQueue().GetCount(), kRequests - i);
    // Before the next download begins and after.
    previous->Abort();
    auto next = std::make_unique<CWorldLoaderThread>(MakeWorldLoaderTarget(&engine));
    // By now the new loader's target exists as well, so an abort that went to whichever request is
    // current would hit the new one.
    previous->Abort();
    EXPECT_FALSE(previous->Append("KVXF0951", 8));
    EXPECT_FALSE(current_aborted());
    next->EndOfData();
    ASSERT_TRUE(next->StartLoader());
    next->Stop(false);
    // Destroys the old loader and makes the one just completed the next to be replaced.
    previous = std::move(next);
  }
  EXPECT_FALSE(worlds->IsBusy());
  EXPECT_EQ(world->GetInstances().GetCount(), kRequests);
}

// A download that fails (a 404) is aborted, and the abort may land before its loader
// thread runs. Its completion still ends its request, so the worlds queued after it load.
TEST(LoaderThreadTest, AnAbortBeforeTheLoaderRunsStillEndsItsRequest) {
  CLoaderEngine engine;
  CWorldLoader* worlds = engine.GetWorldLoader();
  ASSERT_NE(worlds, nullptr);
  CWorld* world = worlds->NewWorld();
  CLoadWorldParams params;
  params.url = "w.kvx";
  constexpr int kFailed = 5;
  // One request more than will fail, so that one is left to be served: six in all.
  for (int i = 0; i <= kFailed; ++i) ASSERT_TRUE(worlds->RequestWorld(world, params, nullptr));
  for (int i = 0; i < kFailed; ++i) {
    SCOPED_TRACE(i);
    CWorldLoaderThread failed(MakeWorldLoaderTarget(&engine));
    failed.Abort();
    ASSERT_TRUE(failed.StartLoader());
    failed.Stop(false);
    // The aborted load still leaves the queue: 5 requests remain after the first failure and 1
    // after the fifth.
    EXPECT_EQ(worlds->GetQueue().GetCount(), kFailed - i);
  }
  CWorldLoaderThread served(MakeWorldLoaderTarget(&engine));
  served.EndOfData();
  ASSERT_TRUE(served.StartLoader());
  served.Stop(false);
  EXPECT_FALSE(worlds->IsBusy());
  // The five aborted requests add no instance to the world; only the served one does.
  EXPECT_EQ(world->GetInstances().GetCount(), 1);
}

TEST(LoaderThreadTest, ModuleStringsOfTheDialogs) {
  EXPECT_STREQ(ModuleString(kStringContinueLoading), "Continue to load object");
  EXPECT_STREQ(ModuleString(kStringStopLoading), "Stop loading object");
  EXPECT_STREQ(ModuleString(kStringDownloadPlugin), "Download new plug-in");
  EXPECT_NE(std::string(ModuleString(kStringNewerMajor)).find("install a new plug-in"),
            std::string::npos);
  // An unknown number gives an empty string and not null, which EXPECT_STREQ would tell apart.
  EXPECT_STREQ(ModuleString(1), "");
}

}  // namespace
}  // namespace plenar
