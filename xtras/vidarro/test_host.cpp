/*
 * Answers the host interfaces from plain state in memory. Path objects look names up in the host's
 * set of files, the file dialog and the locate service replay answers stored by the test, and
 * movable memory is a map of numbered byte vectors. Objects made by MoaCreateInstance keep a raw
 * pointer to the TestHost, so it must outlive them, while the services given by QueryInterface are
 * its own members. Calls leave counts and logs behind for the test to compare.
 */
#include "xtras/vidarro/test_host.h"

#include <cstring>

namespace vidarro::testing {
namespace {

// The size counts the terminator, and a text that is cut is still copied and terminated.
// "clip.mp4" needs 9; with 5 the buffer gets "clip" and the call returns BufferTooSmall. A size of
// 0 or less writes nothing.
MoaError CopyText(const std::string& text, char* buffer, MoaLong size) {
  if (size <= 0) return kMoaErr_BufferTooSmall;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return n == text.size() ? kMoaErr_NoErr : kMoaErr_BufferTooSmall;
}

}  // namespace

TestPath::TestPath(TestHost* host) : host_(host) { ++host_->live_paths; }
TestPath::~TestPath() { --host_->live_paths; }

// With the folder "/movies/", both "@/a.mp4" and "a.mp4" become "/movies/a.mp4". No separator is
// added, so the folder must bring its own. An absolute or empty text is looked up as it stands.
MoaError TestPath::Resolve(MoaLong) {
  std::string candidate = text;
  if (candidate.rfind("@/", 0) == 0 || candidate.rfind("@\\", 0) == 0) {
    if (host_->movie_folder.empty()) return kMoaErr_NotFound;
    candidate = host_->movie_folder + candidate.substr(2);
  } else if (!candidate.empty() && candidate[0] != '/') {
    if (host_->movie_folder.empty()) return kMoaErr_NotFound;
    candidate = host_->movie_folder + candidate;
  }
  // The text changes only once the file is found, so a failed call leaves the path as it was
  // given.
  if (!host_->files.count(candidate)) return kMoaErr_NotFound;
  text = candidate;
  return kMoaErr_NoErr;
}

MoaError TestPath::GetPath(char* buffer, MoaLong size) { return CopyText(text, buffer, size); }

MoaError TestPath::GetDisplayFileName(char* buffer, MoaLong size, MoaLong) {
  const size_t slash = text.find_last_of("/\\");
  return CopyText(slash == std::string::npos ? text : text.substr(slash + 1), buffer, size);
}

MoaError TestPath::GetMovieFolder(IMoaPathName** folder) {
  *folder = nullptr;
  if (host_->movie_folder.empty()) return kMoaErr_NotFound;
  // The new object starts with one reference, which passes to the caller.
  TestPath* path = new TestPath(host_);
  path->text = host_->movie_folder;
  *folder = path;
  return kMoaErr_NoErr;
}

MoaBool TestFile::Exists() { return host_->files.count(path_) ? 1 : 0; }

MoaError TestFileDialog::FileOpenDialog(const char* prompt, IMoaPathName** path) {
  // The prompt is recorded before the answer is looked at, so a cancelled dialog shows up in the
  // list too.
  host_->prompts.push_back(prompt);
  *path = nullptr;
  if (host_->dialog_answer.empty()) return kMoaErr_Failed;
  TestPath* chosen = new TestPath(host_);
  chosen->text = host_->dialog_answer;
  *path = chosen;
  return kMoaErr_NoErr;
}

MoaError TestPathServices::LocateFile(IMoaPathName*, MoaLong, IMoaPathName* found) {
  ++host_->locate_calls;
  if (host_->locate_answer.empty()) return kMoaErr_NotFound;
  return found->InitFromString(host_->locate_answer.c_str(), -1, 0, 0);
}

MoaError TestAssetCallback::QueryInterface(const MoaID* iid, void** out) {
  if (MoaEqualID(iid, &IID_IMoaMmFilePathServices)) {
    services_->AddRef();
    *out = static_cast<IMoaMmFilePathServices*>(services_);
    return kMoaErr_NoErr;
  }
  *out = nullptr;
  return kMoaErr_NoInterface;
}

MoaError TestHandles::Alloc(size_t size, MoaHandle* handle) {
  // A refused allocation leaves the handle unwritten and adds nothing to the log.
  if (fail) return kMoaErr_OutOfMem;
  *handle = next++;
  // New blocks are filled with 0xEE, so a caller cannot count on zeroed memory.
  blocks[*handle].assign(size, 0xEE);
  log.push_back("alloc " + std::to_string(size));
  return kMoaErr_NoErr;
}

MoaError TestHandles::Free(MoaHandle handle) {
  // The size has to be read before the erase. A handle that is not in the map is logged as "free
  // 0".
  log.push_back("free " + std::to_string(blocks[handle].size()));
  blocks.erase(handle);
  return kMoaErr_NoErr;
}

void* TestHandles::Lock(MoaHandle handle) {
  auto it = blocks.find(handle);
  if (it == blocks.end()) return nullptr;
  // Only a lock that succeeds is counted. The pointer holds until this handle is freed, since
  // other allocations do not move a map's entries.
  ++locked;
  return it->second.data();
}

MoaError TestHandles::Unlock(MoaHandle) {
  --locked;
  return kMoaErr_NoErr;
}

size_t TestHandles::GetSize(MoaHandle handle) {
  auto it = blocks.find(handle);
  return it == blocks.end() ? 0 : it->second.size();
}

MoaError TestHost::QueryInterface(const MoaID* iid, void** out) {
  IMoaUnknown* answer = nullptr;
  if (MoaEqualID(iid, &IID_IMoaHandle)) answer = &handles;
  if (MoaEqualID(iid, &IID_IMoaMmUtils)) answer = &utils;
  *out = answer;
  if (!answer) return kMoaErr_NoInterface;
  answer->AddRef();
  return kMoaErr_NoErr;
}

MoaError TestHost::MoaCreateInstance(const MoaID* classId, const MoaID*, void** out) {
  *out = nullptr;
  // Each object is cast to its interface before it is stored as void*, because the caller reads it
  // back as that interface. With fail_file_objects set, the file class falls through and ends as
  // NoClass.
  if (MoaEqualID(classId, &CLSID_CMoaPath)) {
    *out = static_cast<IMoaPathName*>(new TestPath(this));
  } else if (MoaEqualID(classId, &CLSID_CMoaFile2) && !fail_file_objects) {
    *out = static_cast<IMoaFile2*>(new TestFile(this));
  } else if (MoaEqualID(classId, &CLSID_CMuiFile)) {
    *out = static_cast<IMuiFile*>(new TestFileDialog(this));
  }
  return *out ? kMoaErr_NoErr : kMoaErr_NoClass;
}

}  // namespace vidarro::testing
