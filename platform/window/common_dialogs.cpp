/*
 * Carries each common dialog from the caller's record to a request, through Ask, and back into the
 * record. Ask lets the installed responder answer, or else the window system's hooks, so the
 * checks that follow treat both kinds of answer alike. File, font and colour dialogs write to the
 * record only once the answer has passed those checks, so a cancel or failure leaves it as it was.
 * The scripted responder at the end turns text lines into the same answer type through
 * ParseCommonDialogAnswer.
 */
#include "platform/window/common_dialogs.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>

#include "platform/window/native.h"

namespace platform::window {
namespace {

// Kept per thread, so a dialog on one thread cannot overwrite the error another is about to read.
thread_local uint32_t last_error = 0;

native::Installed<CommonDialogResponder>& Responder() {
  // Allocated once and never deleted, so no destructor runs at exit and late callers still find
  // it.
  static auto& responder = *new native::Installed<CommonDialogResponder>;
  return responder;
}

CommonDialogAnswer Ask(const CommonDialogRequest& request) {
  native::CancelCaptureForModal();
  // The local holds its own responder for the whole call, so one that installs another while
  // answering is not destroyed under itself.
  if (const CommonDialogResponder responder = Responder().Get()) return responder(request);
  CommonDialogAnswer answer;
  // Without hooks the answer keeps its default ok == false, which callers read as a cancel.
  if (native::Hooks* hooks = native::Current()) hooks->RunCommonDialog(request, &answer);
  return answer;
}

// "/tmp/a.txt" gives "/tmp", "/a.txt" gives "/", and a bare "a.txt" gives an empty string.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  // An empty path passes because Folder returns it for a bare name, which lies in the current
  // directory.
  return path.empty() || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Pairs of NUL-terminated strings up to an empty one.
std::vector<std::pair<std::string, std::string>> ReadFilter(const char* filter) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (filter == nullptr) return pairs;
  while (*filter != '\0') {
    std::string name = filter;
    filter += name.size() + 1;
    std::string pattern = filter;
    // With an empty pattern the pointer already stands on the NUL that ends the list; one more
    // step would read past the caller's data. The name is still kept, paired with an empty
    // pattern.
    filter += pattern.size() + (pattern.empty() ? 0 : 1);
    pairs.emplace_back(std::move(name), std::move(pattern));
    if (pairs.back().second.empty()) break;
  }
  return pairs;
}

bool FileDialog(OpenFileName* ofn, bool save) {
  last_error = 0;
  if (ofn == nullptr ||
      (ofn->struct_size != kOpenFileNameSize && ofn->struct_size != kOpenFileNameSizeOld)) {
    last_error = kCdErrStructSize;
    return false;
  }
  CommonDialogRequest request;
  request.kind = save ? CommonDialogKind::kSave : CommonDialogKind::kOpen;
  request.owner = ofn->owner;
  if (ofn->title) request.title = ofn->title;
  request.filters = ReadFilter(ofn->filter);
  request.filter_index = ofn->filter_index;
  // The length is bounded by max_file, so a buffer without a NUL is not read past its end.
  if (ofn->file != nullptr && ofn->max_file > 0)
    request.initial.assign(ofn->file, strnlen(ofn->file, ofn->max_file));
  if (ofn->initial_dir) request.initial_dir = ofn->initial_dir;
  // Flags that belong to the other kind of dialog are dropped here: the first two count only for
  // open, the prompt only for save.
  request.multi_select = !save && (ofn->flags & kOfnAllowMultiSelect) != 0;
  request.must_exist = !save && (ofn->flags & kOfnFileMustExist) != 0;
  request.overwrite_prompt = save && (ofn->flags & kOfnOverwritePrompt) != 0;

  CommonDialogAnswer answer = Ask(request);
  if (!answer.ok || answer.files.empty()) return false;
  // Needed for responders, which may return several files whatever the request said. The error
  // stays 0, as for a cancel.
  if (answer.files.size() > 1 && !request.multi_select) return false;
  const std::string ext = ofn->default_ext ? ofn->default_ext : "";
  for (std::string& file : answer.files) {
    // Runs before the existence checks so that they test the final name. Only the base name is
    // searched for a dot: with "txt", "/v1.2/report" becomes "/v1.2/report.txt", while ".profile"
    // is left alone.
    if (!ext.empty() && BaseName(file).find('.') == std::string::npos) file += "." + ext;
    // The dialog does not let such a choice through; a responder's is refused the same way.
    if (request.must_exist && !IsFile(file)) return false;
    // Read from the record's flags rather than the request, so it holds for save as well as open.
    if ((ofn->flags & kOfnPathMustExist) && !IsFolder(Folder(file))) return false;
  }

  std::string out;
  if (answer.files.size() == 1) {
    out = answer.files.front();
    out.push_back('\0');
  } else {
    // The folder of the first, then each name: bare when it lies in that folder, else its
    // full path (which starts with '/' and so is taken as it stands).
    const std::string folder = Folder(answer.files.front());
    // For /d/a.txt, /d/b.txt and /e/c.txt the buffer gets "/d", "a.txt", "b.txt", "/e/c.txt" and
    // an empty string, 25 characters with the NULs.
    out = folder;
    out.push_back('\0');
    for (const std::string& file : answer.files) {
      out += Folder(file) == folder ? BaseName(file) : file;
      out.push_back('\0');
    }
    out.push_back('\0');
  }
  // The size includes the NULs, so "/d/a.txt" needs max_file of at least 9. Nothing is cut short
  // to fit.
  if (ofn->file == nullptr || out.size() > ofn->max_file) {
    last_error = kFnErrBufferTooSmall;
    return false;
  }
  std::memcpy(ofn->file, out.data(), out.size());
  // A single path ends the list too, so that a reader of the strings stops after it.
  if (answer.files.size() == 1 && out.size() < ofn->max_file) ofn->file[out.size()] = '\0';
  // An index of 0 or one beyond the filters offered leaves the caller's value in place.
  if (answer.filter_index > 0 && answer.filter_index <= request.filters.size())
    ofn->filter_index = answer.filter_index;
  return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which bytes above 127 may be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Words separated by blanks; a word in double quotes keeps its blanks. False for an
// unclosed quote.
bool SplitWords(std::string_view line, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n') {
      ++i;
      continue;
    }
    std::string word;
    // A quote counts only at the start of a word: "a b" in quotes is one word, but a quote inside
    // an unquoted word is an ordinary character. An empty pair of quotes yields an empty word,
    // which callers must reject.
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      word = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '\n')
        word.push_back(line[i++]);
    }
    words->push_back(std::move(word));
  }
  return true;
}

template <class T>
bool ParseNumber(const std::string& text, T* value, int base = 10) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, error] = std::from_chars(first, last, *value, base);
  // The whole text must be used up, so "12px" fails, as do empty text and a value too large for T.
  return error == std::errc() && end == last && first != last;
}

}  // namespace

bool GetOpenFileName(OpenFileName* ofn) { return FileDialog(ofn, /*save=*/false); }
bool GetSaveFileName(OpenFileName* ofn) { return FileDialog(ofn, /*save=*/true); }

bool ChooseFont(ChooseFontRecord* cf) {
  last_error = 0;
  if (cf == nullptr || cf->struct_size != kChooseFontSize || cf->log_font == nullptr) {
    last_error = kCdErrStructSize;
    return false;
  }
  CommonDialogRequest request;
  request.kind = CommonDialogKind::kFont;
  request.owner = cf->owner;
  request.font = *cf->log_font;
  request.color = cf->colors;
  const CommonDialogAnswer answer = Ask(request);
  if (!answer.ok) return false;
  DialogFont& font = *cf->log_font;
  // Another face's character set is not known here: the default one stands for it.
  if (!EqualNoCase(answer.face_name, font.face_name)) font.char_set = 1;
  // Must follow the comparison above, which needs the old face. Underline and strike-out are not
  // touched and keep the caller's values.
  font.face_name = answer.face_name;
  font.height = answer.height;
  font.weight = answer.weight;
  font.italic = answer.italic;
  // Pixels at 96 per inch to tenths of a point.
  const int32_t pixels = answer.height < 0 ? -answer.height : answer.height;
  // An inch has 720 tenths of a point, and adding 48, half the divisor, rounds to nearest: 13
  // pixels give 9408 / 96 = 98, or 9.8 points. The 64-bit product cannot overflow.
  cf->point_size = static_cast<int32_t>((static_cast<int64_t>(pixels) * 720 + 48) / 96);
  return true;
}

bool ChooseColor(ChooseColorRecord* cc) {
  last_error = 0;
  if (cc == nullptr || cc->struct_size != kChooseColorSize) {
    last_error = kCdErrStructSize;
    return false;
  }
  CommonDialogRequest request;
  request.kind = CommonDialogKind::kColor;
  request.owner = cc->owner;
  // Without kCcRgbInit the caller's colour is ignored and the dialog starts from black.
  request.color = (cc->flags & kCcRgbInit) ? (cc->rgb_result & 0xFFFFFF) : 0;
  const CommonDialogAnswer answer = Ask(request);
  if (!answer.ok) return false;
  cc->rgb_result = answer.color & 0xFFFFFF;
  return true;
}

// Reading does not clear the value; it stands until this thread's next dialog resets it.
uint32_t CommDlgExtendedError() { return last_error; }

CommonDialogResponder SetCommonDialogResponder(CommonDialogResponder responder) {
  return Responder().Swap(std::move(responder));
}

std::optional<CommonDialogAnswer> ParseCommonDialogAnswer(CommonDialogKind kind,
                                                          std::string_view line) {
  std::vector<std::string> words;
  if (!SplitWords(line, &words) || words.empty()) return std::nullopt;
  CommonDialogAnswer answer;
  const std::string& verb = words[0];
  if (verb == "cancel") {
    // A cancel fits every kind of dialog. It returns an answer with ok false, whereas a malformed
    // line returns no answer at all.
    if (words.size() != 1) return std::nullopt;
    return answer;
  }
  // Set ahead of parsing, since each failure below returns nullopt and drops this answer.
  answer.ok = true;
  if (verb == "file") {
    if (kind != CommonDialogKind::kOpen && kind != CommonDialogKind::kSave) return std::nullopt;
    if (words.size() < 2) return std::nullopt;
    answer.files.assign(words.begin() + 1, words.end());
    for (const std::string& file : answer.files) {
      if (file.empty()) return std::nullopt;
    }
    return answer;
  }
  if (verb == "font") {
    if (kind != CommonDialogKind::kFont || words.size() < 4 || words.size() > 5)
      return std::nullopt;
    if (words.size() == 5 && words[4] != "italic") return std::nullopt;
    answer.face_name = words[1];
    // The limit counts bytes, so a face with multibyte characters reaches it sooner.
    if (answer.face_name.empty() || answer.face_name.size() > 31) return std::nullopt;
    if (!ParseNumber(words[2], &answer.height) || !ParseNumber(words[3], &answer.weight))
      return std::nullopt;
    if (answer.weight < 0 || answer.weight > 1000 || answer.height < -10000 ||
        answer.height > 10000)
      return std::nullopt;
    answer.italic = words.size() == 5;
    return answer;
  }
  if (verb == "print") {
    if (kind != CommonDialogKind::kPrint || words.size() != 2 || words[1].empty())
      return std::nullopt;
    answer.printer = words[1];
    return answer;
  }
  if (verb == "color") {
    if (kind != CommonDialogKind::kColor || words.size() != 2) return std::nullopt;
    const std::string& text = words[1];
    // The prefix is checked and stripped by hand because from_chars does not accept "0x" in base
    // 16. A length of 3 guarantees at least one digit after it.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
      return std::nullopt;
    if (!ParseNumber(text.substr(2), &answer.color, 16) || answer.color > 0xFFFFFF)
      return std::nullopt;
    return answer;
  }
  return std::nullopt;
}

bool RunPrintDialog(const CommonDialogRequest& request, CommonDialogAnswer* answer) {
  // A copy, so that the kind is kPrint whatever the caller set.
  CommonDialogRequest print = request;
  print.kind = CommonDialogKind::kPrint;
  *answer = Ask(print);
  // Cleared after the answer, so an error left by a dialog the responder itself ran does not show
  // as this one's.
  last_error = 0;
  if (!answer->ok) return false;
  if (answer->paper == 0) answer->paper = request.paper;
  // Tests whether an orientation was given, not its value: an answered false (portrait) stays even
  // when the request was landscape.
  if (!answer->landscape) answer->landscape = request.landscape;
  return true;
}

CommonDialogResponder ScriptedCommonDialogResponder(
    std::vector<std::string> lines, std::function<void(const CommonDialogRequest&)> asked) {
  // The position is shared because Ask copies the responder for each call; a counter held by value
  // would start again at the first line every time.
  auto next = std::make_shared<size_t>(0);
  auto all = std::make_shared<std::vector<std::string>>(std::move(lines));
  return [next, all, asked](const CommonDialogRequest& request) {
    if (asked) asked(request);
    if (*next >= all->size()) return CommonDialogAnswer{};
    // The position advances even when the line does not parse, so a bad line cancels one dialog
    // and the next dialog gets the following line.
    const std::optional<CommonDialogAnswer> answer =
        ParseCommonDialogAnswer(request.kind, (*all)[(*next)++]);
    if (!answer || (answer->files.size() > 1 && !request.multi_select))
      return CommonDialogAnswer{};
    return *answer;
  };
}

}  // namespace platform::window
