/*
 * Keeps a link to a video file as host path objects and finds the file again when it has moved.
 * SetInitialPath derives the relative and bare-name forms from a full path; ResolvePath later
 * tries the stored forms in turn through the full path's object and stops at the first that leads
 * to an existing file. GetSaveStream and LoadFromStream write and read the three texts with a
 * length before each. Reading a text from a host path can fail, and then yields an empty text.
 */
#include "xtras/vidarro/media_path.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/base/byte_order.h"
#include "xtras/vidarro/host_ref.h"

namespace vidarro {
namespace {

using platform::base::LoadLE32;
using platform::base::StoreLE32;

char* Copy(const std::string& text) {
  char* out = new char[text.size() + 1];
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// The buffer has one byte more than the reported size and the result is cut at the first zero, so
// it comes out right whether or not that size counts the terminator.
std::string Text(IMoaPathName* path) {
  if (!path) return {};
  MoaLong size = 0;
  if (path->GetPathSize(&size) != kMoaErr_NoErr || size < 0) return {};
  std::string buffer(static_cast<size_t>(size) + 1, '\0');
  if (path->GetPath(buffer.data(), size + 1) != kMoaErr_NoErr) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::string DisplayName(IMoaPathName* path) {
  if (!path) return {};
  MoaLong size = 0;
  if (path->GetPathSize(&size) != kMoaErr_NoErr || size < 0) return {};
  std::string buffer(static_cast<size_t>(size) + 1, '\0');
  if (path->GetDisplayFileName(buffer.data(), size + 1, 1) != kMoaErr_NoErr) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

}  // namespace

MVPath::MVPath(const char* text, int32_t length, IMoaCallback* callback) : callback_(callback) {
  if (callback_) {
    callback_->AddRef();
    if (callback_->MoaCreateInstance(&CLSID_CMoaPath, &IID_IMoaPathName,
                                     reinterpret_cast<void**>(&path_)) != kMoaErr_NoErr) {
      // A null path_ marks a host that made no path object; the methods test for it before use,
      // and SetPath below then returns an error.
      path_ = nullptr;
    }
  }
  SetPath(text, length);
}

MVPath::~MVPath() {
  if (callback_) callback_->Release();
  if (path_) path_->Release();
}

MoaError MVPath::SetPath(const char* text, int32_t length) {
  length_hint_ = -1;
  if (!path_) return kMoaErr_Failed;
  return path_->InitFromString(text ? text : "", length, 0, 0);
}

MoaError MVPath::Resolve(MoaLong flags) {
  if (!path_) return kMoaErr_Failed;
  // Resolving may rewrite the path object in place, so the text is saved first and put back if the
  // file is not found.
  const std::string kept = Text(path_);
  MoaError result = path_->Resolve(flags);
  if (result == kMoaErr_NoErr && !Exists()) result = 1;
  if (result != kMoaErr_NoErr) {
    SetPath(kept.c_str(), -1);
  } else {
    length_hint_ = -1;
  }
  return result;
}

MoaError MVPath::ResolveUsingPathServices(IMoaUnknown* asset_callback, MoaLong flags) {
  if (!asset_callback || !path_) return kMoaErr_BadParam;
  HostRef<IMoaMmFilePathServices> services;
  MoaError result = asset_callback->QueryInterface(&IID_IMoaMmFilePathServices, services.out());
  if (result != kMoaErr_NoErr || !services.p) return result ? result : kMoaErr_NoInterface;
  // path_ is both the starting point and the place for the answer, and no text is put back on
  // failure; ResolvePath restores it itself.
  result = services.p->LocateFile(path_, flags, path_);
  if (result == kMoaErr_NoErr && !Exists()) result = 1;
  return result;
}

char* MVPath::GetString() const { return Copy(Text(path_)); }

char* MVPath::GetDisplayFilenameString() const { return Copy(DisplayName(path_)); }

char* MVPath::GetRelativePathString() const {
  if (!path_) return Copy({});
  const std::string text = Text(path_);
  if (path_->IsRelative()) return Copy(text);
  HostRef<IMoaPathName> folder;
  if (path_->GetMovieFolder(&folder.p) != kMoaErr_NoErr || !folder.p) {
    return GetDisplayFilenameString();
  }
  // The folder's size counts its terminator and its text ends in a separator, so k is the
  // folder without that separator: "@" then takes the separator and the rest.
  MoaLong folder_size = 0;
  if (folder.p->GetPathSize(&folder_size) != kMoaErr_NoErr) return GetDisplayFilenameString();
  const std::string base = Text(folder.p);
  // For the folder "/movies/" the size is 9 and k is 7: "/movies/clip.mp4" matches in its first 7
  // characters, has a separator at index 7 and becomes "@/clip.mp4". The folder itself as the path
  // gives a string size of 10, which is not above 9 + 1, so it falls back to the display name.
  const int64_t k = static_cast<int64_t>(folder_size) - 2;
  // The character after the shared part must be a separator: "/moviesX/a" is not below
  // "/movies/".
  if (k >= 0 && getStringSize() > folder_size + 1 && static_cast<size_t>(k) <= base.size() &&
      static_cast<size_t>(k) < text.size() && text.compare(0, k, base, 0, k) == 0 &&
      (text[k] == '/' || text[k] == '\\')) {
    return Copy("@" + text.substr(k));
  }
  return GetDisplayFilenameString();
}

int MVPath::Exists() const {
  if (!path_) return 0;
  if (path_->NeedsNoCheck()) return 1;
  HostRef<IMoaFile2> file;
  if (!callback_ ||
      callback_->MoaCreateInstance(&CLSID_CMoaFile2, &IID_IMoaFile2, file.out()) != kMoaErr_NoErr ||
      !file.p) {
    return 0;
  }
  if (file.p->SetPathName(path_) != kMoaErr_NoErr) return 0;
  return file.p->Exists() ? 1 : 0;
}

int32_t MVPath::getStringSize() const {
  MoaLong size = 0;
  if (!path_ || path_->GetPathSize(&size) != kMoaErr_NoErr || size < 0) size = 0;
  return size + 1;
}

MVLinkedPathInfo::MVLinkedPathInfo(IMoaCallback* callback)
    : MVLinkedPathInfo("", "", "", -1, callback) {}

MVLinkedPathInfo::MVLinkedPathInfo(const char* display, const char* relative, const char* full,
                                   int32_t length, IMoaCallback* callback)
    : callback_(callback),
      display_(display, length, callback),
      relative_(relative, length, callback),
      full_(full, length, callback) {
  if (callback_) callback_->AddRef();
}

MVLinkedPathInfo::~MVLinkedPathInfo() {
  if (callback_) callback_->Release();
}

MoaError MVLinkedPathInfo::SetInitialPath(const char* text, int32_t length) {
  full_.SetPath(text, length);
  // The full path must be set first, because both other forms are read from it. A text that is
  // already relative is kept as it stands.
  std::unique_ptr<char[]> relative(full_.path() && full_.path()->IsRelative()
                                       ? full_.GetString()
                                       : full_.GetRelativePathString());
  relative_.SetPath(relative.get(), -1);
  std::unique_ptr<char[]> display(full_.GetDisplayFilenameString());
  display_.SetPath(display.get(), -1);
  return kMoaErr_NoErr;
}

MoaError MVLinkedPathInfo::ResolvePath(IMoaUnknown* asset_callback, int ask_user) {
  std::unique_ptr<char[]> remembered(full_.GetString());
  // Resolve works on full_ itself, so each form is loaded into it in turn. With "/old/clip.mp4"
  // gone and the movie now in "/new/", "@/clip.mp4" finds "/new/clip.mp4", which becomes the full
  // path while the other two forms stay.
  if (full_.Resolve(0) == kMoaErr_NoErr) return kMoaErr_NoErr;
  std::unique_ptr<char[]> relative(relative_.GetString());
  full_.SetPath(relative.get(), -1);
  if (full_.Resolve(0) == kMoaErr_NoErr) return kMoaErr_NoErr;
  std::unique_ptr<char[]> display(display_.GetString());
  full_.SetPath(display.get(), -1);
  if (full_.Resolve(0) == kMoaErr_NoErr) return kMoaErr_NoErr;
  if (ask_user == 1) {
    full_.SetPath(remembered.get(), -1);
    if (full_.ResolveUsingPathServices(asset_callback, 1) == kMoaErr_NoErr) {
      std::unique_ptr<char[]> located(full_.GetString());
      // A located file can have another name or folder, so all three forms are derived afresh.
      SetInitialPath(located.get(), -1);
      return kMoaErr_NoErr;
    }
  }
  // Undoes the trial texts, so a failed search leaves the link as it was stored.
  full_.SetPath(remembered.get(), -1);
  return 1;
}

MoaError MVLinkedPathInfo::GetFileName() {
  if (!callback_) return kMoaErr_BadParam;
  HostRef<IMuiFile> dialog;
  MoaError result = callback_->MoaCreateInstance(&CLSID_CMuiFile, &IID_IMuiFile, dialog.out());
  if (result != kMoaErr_NoErr || !dialog.p) return result ? result : kMoaErr_Failed;
  HostRef<IMoaPathName> chosen;
  result = dialog.p->FileOpenDialog(kPrompt, &chosen.p);
  // A dialog that fails or gives no path leaves the three forms alone.
  if (result == kMoaErr_NoErr && chosen.p) SetInitialPath(Text(chosen.p).c_str(), -1);
  return result;
}

int32_t MVLinkedPathInfo::getStringSize() const {
  // The 12 is three 4-byte length fields.
  return display_.getStringSize() + relative_.getStringSize() + full_.getStringSize() + 12;
}

uint8_t* MVLinkedPathInfo::GetSaveStream() const {
  const int32_t size = getStringSize();
  uint8_t* out = new uint8_t[size]();
  uint8_t* at = out;
  // LoadFromStream reads the texts in this order, so the two must change together.
  for (const MVPath* path : {&display_, &relative_, &full_}) {
    const int32_t length = path->getStringSize();
    const std::string text = Text(path->path());
    StoreLE32(at, static_cast<uint32_t>(length));
    // length is the text's size plus its terminator; the zeroed buffer supplies the zero.
    std::memcpy(at + 4, text.data(), std::min<size_t>(text.size(), length - 1));
    at += 4 + length;
  }
  return out;
}

bool MVLinkedPathInfo::LoadFromStream(int32_t size, const void* buffer) {
  // Three length fields need 12 bytes even with no text; the test also keeps a negative size out
  // of the unsigned arithmetic below.
  if (size < 12 || !buffer) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  // Collected here first, so that a bad third length is found before the paths change.
  std::string texts[3];
  size_t at = 0;
  for (std::string& text : texts) {
    // at never passes size, so the unsigned subtraction cannot wrap.
    if (size - at < 4) return false;
    const uint32_t length = LoadLE32(bytes + at);
    at += 4;
    if (length > static_cast<size_t>(size) - at) return false;
    // Cut at the first zero inside the L bytes, or at L bytes.
    const char* start = reinterpret_cast<const char*>(bytes + at);
    text.assign(start, strnlen(start, length));
    at += length;
  }
  display_.SetPath(texts[0].c_str(), -1);
  relative_.SetPath(texts[1].c_str(), -1);
  full_.SetPath(texts[2].c_str(), -1);
  return true;
}

}  // namespace vidarro
