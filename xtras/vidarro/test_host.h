// Host services the video member's pieces need in process: path objects over a set of
// files, a file dialog, movable memory and graphics contexts over it. Owned by the test.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "xtras/common/fake_host.h"

namespace vidarro::testing {

using xtras::testing::Counted;

// Declared ahead because the classes below keep pointers to the host; methods that reach into its
// members are defined in the .cpp, where the type is complete.
class TestHost;

// Refcounted for real: the pieces create and release these.
template <class Interface>
class Owned : public Interface {
 public:
  // Answers no interface at all, so callers have to use the pointer they were given at creation.
  MoaError QueryInterface(const MoaID*, void** out) override {
    *out = nullptr;
    return kMoaErr_NoInterface;
  }
  MoaUlong AddRef() override { return ++refs_; }
  MoaUlong Release() override {
    // The count is copied first, since refs_ is gone once the object has deleted itself.
    const MoaUlong left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual so that the delete in Release runs the derived destructor, which the live counts of
  // TestPath and TestGC depend on.
  virtual ~Owned() = default;

 private:
  // The creator holds the first reference: one Release without any AddRef destroys the object.
  MoaUlong refs_ = 1;
};

class TestPath : public Owned<IMoaPathName> {
 public:
  explicit TestPath(TestHost* host);
  ~TestPath() override;
  MoaError InitFromString(const char* text, MoaLong length, MoaLong, MoaLong) override {
    // A negative length means the text ends at its terminator; otherwise exactly that many
    // characters are taken. The parameter hides the member, hence this->.
    this->text = length < 0 ? std::string(text) : std::string(text, length);
    return kMoaErr_NoErr;
  }
  MoaError Resolve(MoaLong flags) override;
  // Sizes count the terminator.
  MoaError GetPathSize(MoaLong* size) override {
    *size = static_cast<MoaLong>(text.size() + 1);
    return kMoaErr_NoErr;
  }
  MoaError GetPath(char* buffer, MoaLong size) override;
  MoaError GetDisplayFileName(char* buffer, MoaLong size, MoaLong flags) override;
  // Only a leading '@' counts as relative here. A bare "clip.mp4" answers 0, although Resolve also
  // places it in the movie folder.
  MoaBool IsRelative() override { return !text.empty() && text[0] == '@'; }
  MoaBool NeedsNoCheck() override { return 0; }
  MoaError GetMovieFolder(IMoaPathName** folder) override;
  std::string text;

 private:
  TestHost* host_;
};

class TestFile : public Owned<IMoaFile2> {
 public:
  explicit TestFile(TestHost* host) : host_(host) {}
  MoaError SetPathName(IMoaPathName* path) override {
    // The path must be a TestPath, as the cast is unchecked. Its text is copied, so resolving the
    // path afterwards does not change which file Exists looks for.
    path_ = static_cast<TestPath*>(path)->text;
    return kMoaErr_NoErr;
  }
  MoaBool Exists() override;

 private:
  TestHost* host_;
  std::string path_;
};

class TestFileDialog : public Owned<IMuiFile> {
 public:
  explicit TestFileDialog(TestHost* host) : host_(host) {}
  MoaError FileOpenDialog(const char* prompt, IMoaPathName** path) override;

 private:
  TestHost* host_;
};

// Locates through the test's answer.
class TestPathServices : public Counted<IMoaMmFilePathServices> {
 public:
  explicit TestPathServices(TestHost* host) : host_(host) {}
  MoaError LocateFile(IMoaPathName* path, MoaLong flags, IMoaPathName* found) override;

 private:
  TestHost* host_;
};

// The asset callback the sprite hands to ResolvePath: answers the path services.
class TestAssetCallback : public Counted<IMoaUnknown> {
 public:
  // The services are borrowed without a reference; QueryInterface adds one for each caller it
  // answers.
  explicit TestAssetCallback(TestPathServices* services) : services_(services) {}
  MoaError QueryInterface(const MoaID* iid, void** out) override;

 private:
  TestPathServices* services_;
};

class TestHandles : public Counted<IMoaHandle> {
 public:
  MoaError Alloc(size_t size, MoaHandle* handle) override;
  MoaError Free(MoaHandle handle) override;
  void* Lock(MoaHandle handle) override;
  MoaError Unlock(MoaHandle handle) override;
  size_t GetSize(MoaHandle handle) override;
  // A block is in the map from Alloc until Free, so an empty map means that nothing is still
  // allocated.
  std::map<MoaHandle, std::vector<uint8_t>> blocks;
  std::vector<std::string> log;  // "alloc N", "free N", in order
  bool fail = false;
  // Counts up from 1 and does not take back freed numbers, so a stale handle finds no block
  // instead of a newer one.
  MoaHandle next = 1;
  // Back at 0 once each successful Lock has had its Unlock.
  int locked = 0;
};

class TestGC : public Owned<IMoaMmGC> {
 public:
  // The counter is the caller's and must outlive this context, whose destructor lowers it again.
  explicit TestGC(const MoaMmNativeGCInfo& info, int* live) : info_(info), live_(live) { ++*live_; }
  ~TestGC() override { --*live_; }
  MoaError GetNativeGCInfo(MoaMmNativeGCInfo* info) override {
    *info = info_;
    return kMoaErr_NoErr;
  }
  // Draws nothing and reports success, so code that stops at a failed blit runs through all its
  // parts.
  MoaError Blit(const MoaRect*, IMoaMmGC*, const MoaRect*) override { return kMoaErr_NoErr; }

 private:
  MoaMmNativeGCInfo info_;
  int* live_;
};

class TestUtils : public xtras::testing::FakeUtils {
 public:
  MoaError NewGCFromNative(const MoaMmNativeGCInfo* info, IMoaMmGC** gc) override {
    // A refusal is not recorded in made and leaves the output pointer unwritten.
    if (refuse_gc) return kMoaErr_NotSupported;
    made.push_back(*info);
    *gc = new TestGC(*info, &live_gcs);
    return kMoaErr_NoErr;
  }
  bool refuse_gc = false;
  std::vector<MoaMmNativeGCInfo> made;
  int live_gcs = 0;
};

class TestHost : public Counted<IMoaCallback> {
 public:
  MoaError QueryInterface(const MoaID* iid, void** out) override;
  MoaError MoaCreateInstance(const MoaID* classId, const MoaID* iid, void** out) override;
  MoaError BeginUsingResources(void*, void** module) override {
    // Begin and End move the same counter, so it reads 0 when the calls were paired. The host
    // itself stands in as the module.
    ++resource_depth;
    *module = this;
    return kMoaErr_NoErr;
  }
  MoaError EndUsingResources(void*, void*) override {
    --resource_depth;
    return kMoaErr_NoErr;
  }

  // The movie's folder (ends in '/'), empty for none.
  std::string movie_folder;
  // Full paths, compared exactly: Resolve adds the folder before it looks here.
  std::set<std::string> files;
  // Where a bare name or "@/name" resolves: the movie folder.
  std::string dialog_answer;  // empty: the user cancels
  std::string locate_answer;  // empty: not found
  std::vector<std::string> prompts;
  // Counts each request, including those answered with not found.
  int locate_calls = 0;
  // Raised and lowered by TestPath itself; above 0 at the end of a test, some path was not
  // released.
  int live_paths = 0;
  int resource_depth = 0;
  bool fail_file_objects = false;
  TestUtils utils;
  TestHandles handles;
  TestPathServices path_services{this};
  // Keeps the address of path_services, so it is declared after it and destroyed before it.
  TestAssetCallback asset_callback{&path_services};
};

}  // namespace vidarro::testing
