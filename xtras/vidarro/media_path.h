// A linked video file kept in three forms (full path, movie-relative path, bare name) so a
// movie moved elsewhere still finds it; each form is a host path object.
#pragma once

#include <cstdint>

#include "platform/moa/moa_interfaces.h"

namespace vidarro {

// One path in a host path object. Texts returned by the getters are new[] and freed by the
// caller with delete[].
class MVPath {
 public:
  MVPath(const char* text, int32_t length, IMoaCallback* callback);
  ~MVPath();
  MVPath(const MVPath&) = delete;
  MVPath& operator=(const MVPath&) = delete;

  MoaError SetPath(const char* text, int32_t length);
  // 0 when resolved and present; 1 when resolved but absent; else the host's error. The
  // text is kept on failure.
  MoaError Resolve(MoaLong flags);
  MoaError ResolveUsingPathServices(IMoaUnknown* asset_callback, MoaLong flags);
  char* GetString() const;
  char* GetDisplayFilenameString() const;
  char* GetRelativePathString() const;
  int Exists() const;
  // The text size plus the terminator.
  int32_t getStringSize() const;
  IMoaPathName* path() const { return path_; }

 private:
  IMoaCallback* callback_;
  IMoaPathName* path_ = nullptr;
  int32_t length_hint_ = -1;
};

class MVLinkedPathInfo {
 public:
  static constexpr const char* kPrompt = "Select a Movie File:";

  explicit MVLinkedPathInfo(IMoaCallback* callback);
  MVLinkedPathInfo(const char* display, const char* relative, const char* full, int32_t length,
                   IMoaCallback* callback);
  ~MVLinkedPathInfo();
  MVLinkedPathInfo(const MVLinkedPathInfo&) = delete;
  MVLinkedPathInfo& operator=(const MVLinkedPathInfo&) = delete;

  MoaError SetInitialPath(const char* text, int32_t length);
  // 0 when one of the three forms (or, with ask_user 1, the host's locate) found the file.
  MoaError ResolvePath(IMoaUnknown* asset_callback, int ask_user);
  MoaError GetFileName();
  char* GetString() const { return full_.GetString(); }
  char* GetDisplayFilenameString() const { return display_.GetString(); }
  char* GetRelativePathString() const { return relative_.GetString(); }
  int32_t getStringSize() const;
  int32_t getPropsSize() const { return getStringSize() + 4; }
  // A new[] buffer of getStringSize() bytes.
  uint8_t* GetSaveStream() const;
  // Sets the three texts from a stored block. A block whose lengths run past its end is
  // refused (false) and the paths keep their texts.
  bool LoadFromStream(int32_t size, const void* buffer);

 private:
  IMoaCallback* callback_;
  MVPath display_;
  MVPath relative_;
  MVPath full_;
};

}  // namespace vidarro
