/*
 * Turns parsed statements into the bytes of an object file or of a bare payload. Writer walks a
 * block statement by statement, looks each keyword up in its handler table or among the registered
 * extensions, and appends to a Bytes buffer; chunks and objects build their payload in a buffer of
 * their own, so its length is known before it is written. The Frame passed down says what may
 * stand in a block. File settings are read before the body, because the version decides the form
 * of strings and objects. Pack then adds the header, codes the body of older versions, applies the
 * keystream and truncates last.
 */
#include "testing/common/pack_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/base/byte_order.h"
#include "player/format/keystream.h"
#include "player/format/tag.h"
#include "testing/common/event_pack.h"
#include "testing/common/lz_chunk_encoder.h"
#include "testing/common/motion_pack.h"

namespace plenar::tools {

using platform::base::LoadLE32;
using platform::base::StoreLE16;
using platform::base::StoreLE32;
using platform::base::StoreLE64;
using platform::base::StoreLEFloat;

namespace {

constexpr uint32_t kVersion0100 = MakeTag("0100");
constexpr uint32_t kVersion0200 = MakeTag("0200");
constexpr uint32_t kVersion0300 = MakeTag("0300");

// Attachment instead of child, in the method byte of a top-level object.
constexpr uint8_t kAttachBit = 0x80;

// Multiplexed streams: the object header that a sub-stream's first packet carries, and
// the packet size of the system's own writer.
constexpr size_t kStreamHeaderSize = 13;
constexpr int64_t kDefaultPacketSize = 2048;

// Bounds a single repeat. What nested repeats write is bounded by the size limit of Bytes.
constexpr int64_t kMaxRepeat = int64_t{1} << 24;

// Property chunks "7400".."7406": the last digit d gives the type id 1 << d.
constexpr std::string_view kPropertyTypeNames[] = {"text",   "int",  "bool",  "float",
                                                   "vector", "quat", "matrix"};
constexpr uint8_t kNewPropertyFlags = 14;  // editable, not built in, exposed

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A growing byte buffer that refuses to pass kMaxPackedSize; the refusal sticks and
// travels with the buffer into the one it is appended to.
class Bytes {
 public:
  // data_ never passes kMaxPackedSize, so the subtraction cannot wrap, whereas adding n to the
  // size could. A refused write appends nothing at all, not a part of the data.
  void Put(const void* data, size_t n) {
    if (overflow_ || n > kMaxPackedSize - data_.size()) {
      overflow_ = true;
      return;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), p, p + n);
  }
  void Put(std::span<const uint8_t> bytes) { Put(bytes.data(), bytes.size()); }
  // The flag is taken over first, so the second Put drops the data of a buffer that overflowed: a
  // payload cut short is not appended as if it were whole.
  void Put(const Bytes& other) {
    overflow_ |= other.overflow_;
    Put(other.data_);
  }
  // The size is checked before the insert, so a huge count is refused without allocating memory
  // for it.
  void Fill(size_t n, uint8_t value) {
    if (overflow_ || n > kMaxPackedSize - data_.size()) {
      overflow_ = true;
      return;
    }
    data_.insert(data_.end(), n, value);
  }
  void U8(uint8_t v) { Put(&v, 1); }
  void U16(uint16_t v) {
    uint8_t b[2];
    StoreLE16(b, v);
    Put(b, 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    Put(b, 4);
  }
  void U64(uint64_t v) {
    uint8_t b[8];
    StoreLE64(b, v);
    Put(b, 8);
  }
  void F32(float v) {
    uint8_t b[4];
    StoreLEFloat(b, v);
    Put(b, 4);
  }
  // A chunk: tag, payload length (or the given value in its place), payload.
  void Chunk(uint32_t tag, const Bytes& payload, std::optional<uint32_t> length = {}) {
    // The length counts the payload alone, not the 8 bytes of tag and length. A given length
    // changes only the number written; the payload still goes out whole.
    U32(tag);
    U32(length.value_or(static_cast<uint32_t>(payload.size())));
    Put(payload);
  }

  size_t size() const { return data_.size(); }
  bool overflow() const { return overflow_; }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  bool overflow_ = false;
};

enum class StringForm { kLength, kNul };

// The text "ab" becomes 02 00 00 00 61 62 in the length form and 61 62 00 in the NUL form. A
// missing string gives the same bytes as an empty one in both forms, and a zero byte inside the
// text is written as it stands.
void PutString(Bytes* out, const std::optional<std::string>& text, StringForm form) {
  if (form == StringForm::kNul) {
    if (text) out->Put(text->data(), text->size());
    out->U8(0);
  } else {
    out->U32(text ? static_cast<uint32_t>(text->size()) : 0);
    if (text) out->Put(text->data(), text->size());
  }
}

// Decimal or 0x-hexadecimal, with an optional '-'.
bool ParseInteger(std::string_view text, bool* negative, uint64_t* magnitude) {
  *negative = !text.empty() && text[0] == '-';
  // The sign comes off first, so -0x10 gives negative and the magnitude 16. from_chars takes no
  // sign for an unsigned type, which refuses --5 and 0x-5.
  if (*negative) text.remove_prefix(1);
  int base = 10;
  // A bare 0x is too short for this branch and goes to the decimal path, where parsing stops at
  // the x and the end check refuses it.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *magnitude, base);
  // Leftover characters and values past 64 bits both fail: 12a stops before the a, and an overflow
  // sets ec.
  return ec == std::errc() && end == text.data() + text.size();
}

// from_chars ignores the locale, so the decimal point is '.' on every machine. A value outside the
// range of T fails: 1e99 is refused as a float and accepted as a double.
template <typename T>
bool ParseFloating(std::string_view text, T* value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Quote(std::string_view keyword) { return "'" + std::string(keyword) + "'"; }

// The statements that other libraries registered.
std::map<std::string, PackStatementWriter, std::less<>>& Extensions() {
  // A function-local static is built on first use, so statements can be registered while other
  // static objects are still being initialised.
  static std::map<std::string, PackStatementWriter, std::less<>> extensions;
  return extensions;
}

enum class Scope {
  kBody,         // the top level: settings, objects and raw bytes
  kList,         // a "0200" attachment or child list: objects and raw bytes
  kObject,       // an object's payload (with its lists in "0200" files)
  kPayload,      // a chunk's payload
  kMultiStream,  // the block of an "mstr" statement
};

// One list of a "0200" object while the object's block is packed. statement lets a second list of
// the same kind name the line of the first, and bytes wait here until the object's own chunk is
// out.
struct ListBlock {
  const PackStatement* statement = nullptr;
  Bytes bytes;
  std::optional<uint32_t> length;
};

// The attachment and child lists that follow an object in "0200" files.
struct ObjectLists {
  ListBlock attachments;
  ListBlock children;
};

// streams and sent grow together, one entry for each stream statement carried out, so an index
// valid in one is valid in the other.
struct MultiStream {
  std::vector<std::vector<uint8_t>> streams;
  std::vector<size_t> sent;  // bytes of each stream already carried by packets
  bool manual = false;       // packets are listed by the description
};

// What the enclosing block allows. A chunk starts a fresh Frame for its block, so lists and multi
// are null there, while repeat copies its own Frame and clears only settings.
struct Frame {
  Scope scope = Scope::kBody;
  ObjectLists* lists = nullptr;  // set where "children" and "attachments" are allowed
  MultiStream* multi = nullptr;  // set in Scope::kMultiStream
  bool settings = false;         // the file settings stand here (read apart, before the body)
};

// Options after a statement's positional arguments: a name, with a value unless it is a
// flag. found maps each given name to its value (null for a flag).
struct OptionSpec {
  std::string_view name;
  bool takes_value;
};
using OptionValues = std::map<std::string, const PackArg*, std::less<>>;

// The packets of the system's own writer: every stream's first 13 bytes (its object
// header) in one pass, then passes in which up to max_active streams each send up to
// packet_size bytes, a stream with nothing left sending {j, 0} and making room.
void WriteAutomaticPackets(const MultiStream& multi, size_t max_active, size_t packet_size,
                           Bytes* out) {
  // max_active and packet_size must be at least 1. With no active stream allowed, nothing would be
  // sent after the headers, and a packet size of 0 would close streams that still have data. The
  // option ranges of mstr ensure both.
  const size_t n = multi.streams.size();
  std::vector<size_t> sent(n, 0);
  std::vector<bool> done(n, false);
  std::vector<bool> active(n, false);
  // Returns the bytes sent, so 0 means that the stream had none left and that the packet just
  // written was its closing one.
  auto packet = [&](size_t j, size_t limit) {
    const size_t count = std::min(limit, multi.streams[j].size() - sent[j]);
    out->U32(static_cast<uint32_t>(j));
    out->U32(static_cast<uint32_t>(count));
    out->Put(multi.streams[j].data() + sent[j], count);
    sent[j] += count;
    return count;
  };
  for (size_t j = 0; j < n; ++j) {
    if (packet(j, kStreamHeaderSize) == 0) done[j] = true;
  }
  // Streams of 20 and 13 bytes with max_active 1 and packet_size 2048 give {0, 13} {1, 13} above,
  // then {0, 7} in the first pass and {0, 0} {1, 0} in the second. The loop ends after a pass that
  // finds no active stream.
  size_t active_count = 0;
  for (bool wrote = true; wrote && !out->overflow();) {
    wrote = false;
    for (size_t j = 0; j < n; ++j) {
      // A stream that finishes frees its place at once: a later index can take it in the same
      // pass, an earlier one waits for the next pass.
      if (!active[j] && !done[j] && active_count < max_active) {
        active[j] = true;
        ++active_count;
      }
      if (!active[j]) continue;
      wrote = true;
      if (packet(j, packet_size) == 0) {
        done[j] = true;
        active[j] = false;
        --active_count;
      }
    }
  }
}

class Writer {
 public:
  explicit Writer(PackError* error) : error_(error) {}

  bool PackPayloadOnly(const std::vector<PackStatement>& statements, uint32_t version,
                       std::vector<uint8_t>* payload) {
    version_ = version;
    StoreLE32(version_digits_, version);
    Bytes bytes;
    // The payload scope refuses object statements, and settings stays off because a payload has no
    // file header for settings to go into.
    if (!Block(statements, Frame{.scope = Scope::kPayload}, &bytes)) return false;
    if (bytes.overflow()) return Fail(0, "the payload grows past 1 GiB");
    *payload = bytes.data();
    return true;
  }

  // As PackPayloadOnly, with the state of the file being packed.
  bool PackPayloadWith(const std::vector<PackStatement>& statements, uint32_t version,
                       PackState& state, std::vector<uint8_t>* payload) {
    // The caller's state is swapped in and, on success and failure alike, swapped back, so what
    // the nested statements record reaches the file being packed without a copy.
    state_.swap(state);
    const bool ok = PackPayloadOnly(statements, version, payload);
    state_.swap(state);
    return ok;
  }

  bool Pack(const std::vector<PackStatement>& statements, std::vector<uint8_t>* file) {
    // Runs over the whole list first, so a version line at the end still governs the objects above
    // it.
    if (!Settings(statements)) return false;
    Bytes body;
    if (!Block(statements, Frame{.scope = Scope::kBody, .settings = true}, &body)) return false;

    Bytes whole;
    whole.Put(magic_, 4);
    whole.Put(version_digits_, 4);
    whole.U32(seed_);
    whole.U32(reserved_);
    whole.U32(0);  // the total length, known below
    // Versions go through VersionAtLeast and not <, because a tag holds its last character in the
    // highest byte: as plain numbers "0102" would come after "0951".
    if (VersionAtLeast(version_, kVersion0300)) {
      whole.Put(body);
    } else {
      whole.Put(EncodeLzChunk(body.data()));
    }
    // The body passed its own check in Block, but the header or the coding can still push the
    // whole past the limit.
    if (whole.overflow()) return Fail(0, "the file grows past 1 GiB");
    *file = whole.data();
    // Offset 16 follows magic, version, seed and reserved, 4 bytes each. The length is stored
    // before the truncation, so a truncated file still states its full size unless filelength
    // gives another value.
    StoreLE32(file->data() + 16, file_length_.value_or(static_cast<uint32_t>(file->size())));
    // The header stays as it is, since it holds the seed that a reader needs to undo the
    // keystream.
    ApplyKeystream(seed_, std::span<uint8_t>(*file).subspan(kObjectFileHeaderSize));
    if (truncate_) {
      // The cut is measured on the finished file, header included. A cut equal to the size is
      // allowed and changes nothing, and 0 leaves an empty file.
      if (*truncate_ > file->size()) {
        return Fail(truncate_line_, "truncate " + std::to_string(*truncate_) +
                                        " passes the end of the file (" +
                                        std::to_string(file->size()) + " bytes)");
      }
      file->resize(*truncate_);
    }
    return true;
  }

  // Whether the keyword is a statement of this packer (or a file setting).
  static bool IsBuiltin(std::string_view keyword) {
    // Settings count as built in although they have no handler: Block deals with them before any
    // lookup, so an extension of the same name would never run.
    return IsSetting(keyword) || Handlers().count(keyword) > 0;
  }

 private:
  using Handler = bool (Writer::*)(const PackStatement&, const Frame&, Bytes*);

  // One handler can serve several keywords and then reads s.keyword to tell them apart. Scalar
  // takes the width from the digits after the first letter, so an integer keyword added here has
  // to be named after its number of bits.
  static const std::map<std::string, Handler, std::less<>>& Handlers() {
    static const std::map<std::string, Handler, std::less<>> handlers = {
        {"i8", &Writer::Scalar},
        {"u8", &Writer::Scalar},
        {"i16", &Writer::Scalar},
        {"u16", &Writer::Scalar},
        {"i32", &Writer::Scalar},
        {"u32", &Writer::Scalar},
        {"i64", &Writer::Scalar},
        {"u64", &Writer::Scalar},
        {"f32", &Writer::Scalar},
        {"f64", &Writer::Scalar},
        {"tag", &Writer::TagStatement},
        {"str", &Writer::StringStatement},
        {"zstr", &Writer::StringStatement},
        {"lstr", &Writer::StringStatement},
        {"nostr", &Writer::NoString},
        {"hex", &Writer::Hex},
        {"raw", &Writer::Raw},
        {"fill", &Writer::FillStatement},
        {"matrix", &Writer::Matrix},
        {"end", &Writer::End},
        {"head", &Writer::Head},
        {"chunk", &Writer::ChunkStatement},
        {"property", &Writer::Property},
        {"alias", &Writer::Alias},
        {"mstr", &Writer::MultiStreamStatement},
        {"repeat", &Writer::Repeat},
        {"object", &Writer::Object},
        {"children", &Writer::List},
        {"attachments", &Writer::List},
        {"stream", &Writer::Stream},
        {"packet", &Writer::Packet},
        {"close", &Writer::Close},
    };
    return handlers;
  }

  bool Fail(int line, const std::string& message) {
    error_->line = line;
    error_->message = message;
    return false;
  }
  // Puts the keyword before the message, as in "'fill': takes 2 arguments".
  bool Fail(const PackStatement& s, const std::string& message) {
    return Fail(s.line, Quote(s.keyword) + ": " + message);
  }

  // Only "0100" ends strings with a NUL. Every other version, an unknown one included, gets the
  // length form.
  StringForm VersionForm() const {
    return version_ == kVersion0100 ? StringForm::kNul : StringForm::kLength;
  }

  // --- Arguments ---------------------------------------------------------------------

  bool Int(const PackStatement& s, const PackArg& a, int64_t lo, int64_t hi, int64_t* value) {
    // The parsing is done by the public PackInt; this adds the statement's line and keyword to its
    // message. Float and String work the same way.
    std::string message;
    return PackInt(a, lo, hi, value, &message) || Fail(s, message);
  }

  // An integer of bits width, signed or unsigned: its two's-complement bits.
  bool Bits(const PackStatement& s, const PackArg& a, int width, uint64_t* bits) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (a.quoted || !ParseInteger(a.text, &negative, &magnitude)) {
      return Fail(s, "'" + a.text + "' is not an integer");
    }
    // A shift by 64 would be undefined, hence the separate case. For width 8 the limits are 255
    // and -128 under i8 and u8 alike: 200 becomes 0xC8 and -128 becomes 0x80, while 256 and -129
    // are refused.
    const uint64_t max_unsigned = width == 64 ? UINT64_MAX : (uint64_t{1} << width) - 1;
    const uint64_t max_negative = uint64_t{1} << (width - 1);
    if (negative ? magnitude > max_negative : magnitude > max_unsigned) {
      return Fail(s, a.text + " does not fit in " + std::to_string(width) + " bits");
    }
    *bits = (negative ? 0 - magnitude : magnitude) & max_unsigned;
    return true;
  }

  bool Float(const PackStatement& s, const PackArg& a, float* value) {
    std::string message;
    return PackFloat(a, value, &message) || Fail(s, message);
  }

  // A quoted string, or the word nostr for none.
  bool String(const PackStatement& s, const PackArg& a, std::optional<std::string>* value) {
    std::string message;
    return PackString(a, value, &message) || Fail(s, message);
  }

  // Four bytes: a tag, magic or version, as a word or a quoted string.
  bool Four(const PackStatement& s, const PackArg& a, uint8_t out[4]) {
    // The size is that of the text with its escapes resolved, so "\x01\0AB" counts as four
    // characters.
    if (a.text.size() != 4) return Fail(s, "'" + a.text + "' is not four characters");
    std::copy(a.text.begin(), a.text.end(), out);
    return true;
  }
  bool Tag(const PackStatement& s, const PackArg& a, uint32_t* tag) {
    uint8_t b[4];
    if (!Four(s, a, b)) return false;
    *tag = LoadLE32(b);
    return true;
  }

  bool Count(const PackStatement& s, size_t lo, size_t hi) {
    // Both limits are inclusive. SIZE_MAX as hi means no upper limit and selects the message to
    // match.
    if (s.args.size() >= lo && s.args.size() <= hi) return true;
    if (lo == hi) {
      return Fail(s, "takes " + std::to_string(lo) + " argument" + (lo == 1 ? "" : "s"));
    }
    return Fail(s,
                hi == SIZE_MAX
                    ? "takes at least " + std::to_string(lo) + " argument" + (lo == 1 ? "" : "s")
                    : "takes " + std::to_string(lo) + " to " + std::to_string(hi) + " arguments");
  }

  bool NoBlock(const PackStatement& s) { return !s.has_block || Fail(s, "takes no block"); }

  bool Options(const PackStatement& s, size_t first, std::initializer_list<OptionSpec> specs,
               OptionValues* found) {
    // first is the index after the positional arguments. A value is taken as it comes, even when
    // it spells an option name: in "method length" the word length is the value of method, which
    // then fails as an integer.
    for (size_t i = first; i < s.args.size(); ++i) {
      const PackArg& a = s.args[i];
      const auto option = std::find_if(specs.begin(), specs.end(),
                                       [&](const OptionSpec& o) { return o.name == a.text; });
      // A quoted argument matches no option, so a stray string is reported here instead of being
      // passed over.
      if (a.quoted || option == specs.end()) {
        std::string known;
        for (const OptionSpec& o : specs)
          known += (known.empty() ? "" : ", ") + std::string(o.name);
        return Fail(s, "unknown option '" + a.text + "'" +
                           (known.empty() ? "" : " (options: " + known + ")"));
      }
      if (found->count(a.text)) return Fail(s, "option '" + a.text + "' given twice");
      const PackArg* value = nullptr;
      if (option->takes_value) {
        if (++i >= s.args.size()) return Fail(s, "option '" + a.text + "' needs a value");
        // found keeps pointers into s.args, so the statement has to outlive it.
        value = &s.args[i];
      }
      found->emplace(a.text, value);
    }
    return true;
  }

  bool OptionInt(const PackStatement& s, const OptionValues& found, std::string_view name,
                 int64_t lo, int64_t hi, std::optional<int64_t>* value) {
    // An absent option leaves value untouched and still succeeds, so callers choose their default
    // with value_or. The name must be one declared with a value, because a flag is stored as null
    // and would be dereferenced below.
    const auto it = found.find(name);
    if (it == found.end()) return true;
    int64_t v = 0;
    if (!Int(s, *it->second, lo, hi, &v)) return false;
    *value = v;
    return true;
  }

  // A chunk length field given in place of the real one.
  bool OptionLength(const PackStatement& s, const OptionValues& found,
                    std::optional<uint32_t>* length) {
    std::optional<int64_t> v;
    // The range covers both readings of 32 bits: length -1 and length 0xFFFFFFFF write the same
    // four FF bytes.
    if (!OptionInt(s, found, "length", INT32_MIN, UINT32_MAX, &v)) return false;
    if (v) *length = static_cast<uint32_t>(*v);
    return true;
  }

  // --- Settings ------------------------------------------------------------------------

  static bool IsSetting(std::string_view keyword) {
    return keyword == "magic" || keyword == "version" || keyword == "seed" ||
           keyword == "reserved" || keyword == "filelength" || keyword == "truncate";
  }

  bool Settings(const std::vector<PackStatement>& statements) {
    std::map<std::string, int> seen;
    // Only this level is scanned. A setting inside a nested block is refused later by Block, where
    // frame.settings is false.
    for (const PackStatement& s : statements) {
      if (!IsSetting(s.keyword)) continue;
      if (!Count(s, 1, 1) || !NoBlock(s)) return false;
      if (seen.count(s.keyword)) {
        return Fail(s, "given twice (first on line " + std::to_string(seen[s.keyword]) + ")");
      }
      seen[s.keyword] = s.line;
      const PackArg& a = s.args[0];
      int64_t v = 0;
      if (s.keyword == "magic") {
        if (!Four(s, a, magic_)) return false;
      } else if (s.keyword == "version") {
        if (!Four(s, a, version_digits_)) return false;
        version_ = LoadLE32(version_digits_);
      } else if (s.keyword == "truncate") {
        if (!Int(s, a, 0, kMaxPackedSize, &v)) return false;
        truncate_ = static_cast<size_t>(v);
        truncate_line_ = s.line;
      } else {
        if (!Int(s, a, INT32_MIN, UINT32_MAX, &v)) return false;
        const auto bits = static_cast<uint32_t>(v);
        if (s.keyword == "seed") seed_ = bits;
        if (s.keyword == "reserved") reserved_ = bits;
        if (s.keyword == "filelength") file_length_ = bits;
      }
    }
    return true;
  }

  // --- Blocks --------------------------------------------------------------------------

  bool Block(const std::vector<PackStatement>& block, const Frame& frame, Bytes* out) {
    for (const PackStatement& s : block) {
      if (IsSetting(s.keyword)) {
        if (!frame.settings) return Fail(s, "belongs to the top level");
        // Already applied by Settings; it adds nothing to the body.
        continue;
      }
      const auto handler = Handlers().find(s.keyword);
      if (handler == Handlers().end()) {
        if (!Extension(s, frame, out)) return false;
        if (out->overflow()) return Fail(s, "the data grows past 1 GiB");
        continue;
      }
      // Any other built-in statement here makes the packets manual. stream only defines data, and
      // repeat leaves the choice to the statements of its block, which pass through here with the
      // same multi.
      if (frame.scope == Scope::kMultiStream && s.keyword != "stream" && s.keyword != "repeat") {
        frame.multi->manual = true;
      }
      if (!(this->*handler->second)(s, frame, out)) return false;
      // Checked after each statement, so the error names the statement that passed the limit and
      // no more work goes into a full buffer.
      if (out->overflow()) return Fail(s, "the data grows past 1 GiB");
    }
    return true;
  }

  // A statement of another library; payload statements stand anywhere but in the block of
  // an "mstr".
  bool Extension(const PackStatement& s, const Frame& frame, Bytes* out) {
    const auto extension = Extensions().find(s.keyword);
    if (extension == Extensions().end()) return Fail(s, "unknown statement");
    if (frame.scope == Scope::kMultiStream) frame.multi->manual = true;
    std::vector<uint8_t> bytes;
    std::string message;
    // The writer fills a vector of its own, so nothing from a failing statement reaches out.
    // Passing state_ by reference lets it carry data from one extension statement to later ones.
    if (!extension->second(s, version_, state_, &bytes, &message)) return Fail(s, message);
    out->Put(bytes);
    return true;
  }
  // Leaves settings false and multi null, so the block accepts neither file settings nor packet
  // statements.
  bool Payload(const PackStatement& s, Scope scope, Bytes* out, ObjectLists* lists = nullptr) {
    return Block(s.block, Frame{scope, lists}, out);
  }

  // --- Scalars -------------------------------------------------------------------------

  bool Scalar(const PackStatement& s, const Frame&, Bytes* out) {
    if (!Count(s, 1, SIZE_MAX) || !NoBlock(s)) return false;
    const std::string& k = s.keyword;
    for (const PackArg& a : s.args) {
      if (k == "f32") {
        float v = 0;
        if (!Float(s, a, &v)) return false;
        out->F32(v);
      } else if (k == "f64") {
        double v = 0;
        if (a.quoted || !ParseFloating(a.text, &v)) {
          return Fail(s, "'" + a.text + "' is not a number");
        }
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        out->U64(bits);
      } else {
        // i16 and u16 both give 16. f32 and f64 were handled above, so only integer names get this
        // far.
        const int width = std::stoi(k.substr(1));
        uint64_t bits = 0;
        if (!Bits(s, a, width, &bits)) return false;
        uint8_t b[8];
        // Little-endian order puts the low bytes first, so the first width / 8 bytes are the
        // value: i16 -2 has the bits 0xFFFE and writes FE FF.
        StoreLE64(b, bits);
        out->Put(b, static_cast<size_t>(width / 8));
      }
    }
    return true;
  }

  bool TagStatement(const PackStatement& s, const Frame&, Bytes* out) {
    if (!Count(s, 1, SIZE_MAX) || !NoBlock(s)) return false;
    for (const PackArg& a : s.args) {
      uint32_t tag = 0;
      if (!Tag(s, a, &tag)) return false;
      out->U32(tag);
    }
    return true;
  }

  bool StringStatement(const PackStatement& s, const Frame&, Bytes* out) {
    if (!Count(s, 1, SIZE_MAX) || !NoBlock(s)) return false;
    // str follows the file's version, while zstr and lstr keep their form in every version.
    const StringForm form = s.keyword == "zstr"   ? StringForm::kNul
                            : s.keyword == "lstr" ? StringForm::kLength
                                                  : VersionForm();
    for (const PackArg& a : s.args) {
      std::optional<std::string> text;
      if (!String(s, a, &text)) return false;
      PutString(out, text, form);
    }
    return true;
  }

  bool NoString(const PackStatement& s, const Frame&, Bytes* out) {
    if (!Count(s, 0, 0) || !NoBlock(s)) return false;
    // Comes out as one zero byte in "0100" files and as a length of 0, four zero bytes, in others.
    PutString(out, std::nullopt, VersionForm());
    return true;
  }

  bool Hex(const PackStatement& s, const Frame&, Bytes* out) {
    if (!Count(s, 1, SIZE_MAX) || !NoBlock(s)) return false;
    std::string digits;
    for (const PackArg& a : s.args) {
      if (a.quoted) return Fail(s, "takes hex digits, not a string");
      // Digits are joined before they are paired, so the spacing is free: hex a b cd writes AB CD.
      digits += a.text;
    }
    if (digits.size() % 2 != 0) return Fail(s, "has an odd number of hex digits");
    for (size_t i = 0; i < digits.size(); i += 2) {
      const int high = HexValue(digits[i]);
      const int low = HexValue(digits[i + 1]);
      if (high < 0 || low < 0) return Fail(s, "'" + digits.substr(i, 2) + "' is not hex");
      out->U8(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
  }

  bool Raw(const PackStatement& s, const Frame&, Bytes* out) {
    if (!Count(s, 1, SIZE_MAX) || !NoBlock(s)) return false;
    // Neither a length nor a terminator is added, and bare words are written as well as quoted
    // strings.
    for (const PackArg& a : s.args) out->Put(a.text.data(), a.text.size());
    return true;
  }

  bool FillStatement(const PackStatement& s, const Frame&, Bytes* out) {
    int64_t n = 0;
    int64_t value = 0;
    if (!Count(s, 2, 2) || !NoBlock(s) || !Int(s, s.args[0], 0, UINT32_MAX, &n) ||
        !Int(s, s.args[1], 0, 255, &value)) {
      return false;
    }
    out->Fill(static_cast<size_t>(n), static_cast<uint8_t>(value));
    return true;
  }

  // Sixteen floats, row by row, or the word identity.
  bool MatrixValue(const PackStatement& s, std::span<const PackArg> args, Bytes* out) {
    // Only the bare word counts; a quoted "identity" falls through and fails the check for 16
    // numbers.
    if (args.size() == 1 && !args[0].quoted && args[0].text == "identity") {
      for (float v : kIdentity) out->F32(v);
      return true;
    }
    if (args.size() != 16) return Fail(s, "a matrix is 16 numbers or identity");
    for (const PackArg& a : args) {
      float v = 0;
      if (!Float(s, a, &v)) return false;
      out->F32(v);
    }
    return true;
  }

  bool Matrix(const PackStatement& s, const Frame&, Bytes* out) {
    return NoBlock(s) && MatrixValue(s, s.args, out);
  }

  bool End(const PackStatement& s, const Frame&, Bytes* out) {
    if (!Count(s, 0, 0) || !NoBlock(s)) return false;
    // The tag stands alone, with no length after it.
    out->U32(kTagEnd);
    return true;
  }

  // The payload of a "HEAD" object: four i32, four strings, two i32, a string.
  bool Head(const PackStatement& s, const Frame&, Bytes* out) {
    if (!Count(s, 11, 11) || !NoBlock(s)) return false;
    for (size_t i = 0; i < 11; ++i) {
      // Arguments 4 to 7 and 10 are the strings. The integers go through Bits, so -1 and
      // 0xFFFFFFFF are both accepted and write the same bytes.
      if (i < 4 || i == 8 || i == 9) {
        uint64_t bits = 0;
        if (!Bits(s, s.args[i], 32, &bits)) return false;
        out->U32(static_cast<uint32_t>(bits));
      } else {
        std::optional<std::string> text;
        if (!String(s, s.args[i], &text)) return false;
        PutString(out, text, VersionForm());
      }
    }
    return true;
  }

  // --- Chunks --------------------------------------------------------------------------

  // The payload of a compressed chunk or object: stored for method 0 and for numbers no
  // decoder takes (a reader treats those as stored too).
  static std::vector<uint8_t> Code(int64_t method, const Bytes& payload) {
    return method >= 1 && method <= 3 ? EncodeStoredChunk(static_cast<int>(method), payload.data())
                                      : payload.data();
  }

  bool ChunkStatement(const PackStatement& s, const Frame&, Bytes* out) {
    OptionValues found;
    uint32_t tag = 0;
    std::optional<int64_t> method;
    std::optional<uint32_t> length;
    if (!Count(s, 1, SIZE_MAX) || !Tag(s, s.args[0], &tag) ||
        !Options(s, 1, {{"method", true}, {"length", true}}, &found) ||
        !OptionInt(s, found, "method", 0, 255, &method) || !OptionLength(s, found, &length)) {
      return false;
    }
    Bytes payload;
    if (!Payload(s, Scope::kPayload, &payload)) return false;
    // Leaving method out differs from method 0, which still writes its byte: chunk ABCD { u8 7 }
    // has length 1 and payload 07, while chunk ABCD method 0 { u8 7 } has length 2 and payload 00
    // 07.
    if (!method) {
      out->Chunk(tag, payload, length);
      return true;
    }
    Bytes framed;
    framed.U8(static_cast<uint8_t>(*method));
    framed.Put(Code(*method, payload));
    out->Chunk(tag, framed, length);
    return true;
  }

  // The options of an object or sub-stream statement: TAG [parent N] [attach] [method M]
  // [length L].
  struct ObjectHeader {
    uint32_t tag = 0;
    std::optional<int64_t> parent;
    std::optional<int64_t> method;
    bool attach = false;
    std::optional<uint32_t> length;
  };

  bool ReadObjectHeader(const PackStatement& s, ObjectHeader* header) {
    OptionValues found;
    // method stops at 127 because bit 7 of the method byte is the attach flag. A chunk statement
    // has no such flag and takes values up to 255.
    if (!Count(s, 1, SIZE_MAX) || !Tag(s, s.args[0], &header->tag) ||
        !Options(s, 1, {{"parent", true}, {"attach", false}, {"method", true}, {"length", true}},
                 &found) ||
        !OptionInt(s, found, "parent", INT32_MIN, INT32_MAX, &header->parent) ||
        !OptionInt(s, found, "method", 0, 127, &header->method) ||
        !OptionLength(s, found, &header->length)) {
      return false;
    }
    header->attach = found.count("attach") > 0;
    return true;
  }

  // The object chunk of "0300" files: tag, length, i32 parent index, method byte, then the
  // payload as given (already coded where the method applies).
  static void PutObject(const ObjectHeader& header, std::span<const uint8_t> payload, Bytes* out) {
    Bytes framed;
    // The length written by Chunk covers these 5 bytes as well: a 10-byte payload with method 2
    // and attach gives length 15 and method byte 0x82.
    framed.U32(static_cast<uint32_t>(header.parent.value_or(0)));
    framed.U8(static_cast<uint8_t>(header.method.value_or(0) | (header.attach ? kAttachBit : 0)));
    framed.Put(payload);
    out->Chunk(header.tag, framed, header.length);
  }

  // A top-level object. From "0300" on: tag, length, i32 parent index, method byte (bit 7
  // = attach), the payload coded by the method. Before: a plain chunk, and in "0200" files
  // the object's attachment and child lists after it.
  bool Object(const PackStatement& s, const Frame& frame, Bytes* out) {
    if (frame.scope != Scope::kBody && frame.scope != Scope::kList) {
      return Fail(s, "stands at the top level or in a children or attachments list");
    }
    ObjectHeader header;
    if (!ReadObjectHeader(s, &header)) return false;

    if (VersionAtLeast(version_, kVersion0300)) {
      Bytes payload;
      // No ObjectLists is handed down, so children and attachments are refused in the blocks of
      // these objects.
      if (!Payload(s, Scope::kObject, &payload)) return false;
      PutObject(header, Code(header.method.value_or(0), payload), out);
      return true;
    }

    if (header.parent || header.method || header.attach) {
      return Fail(s,
                  "objects of files before version 0300 have no parent index or method "
                  "(the whole body is coded by method 1)");
    }
    const bool has_lists = version_ == kVersion0200;
    ObjectLists lists;
    Bytes payload;
    if (!Payload(s, Scope::kObject, &payload, has_lists ? &lists : nullptr)) return false;
    out->Chunk(header.tag, payload, header.length);
    if (has_lists) {
      // Attachments go first and children second, whatever their order in the description. Both
      // are written even when not given: an absent list is a length of 0. A reader could not tell
      // the two apart if one were left out.
      for (const ListBlock* list : {&lists.attachments, &lists.children}) {
        out->U32(list->length.value_or(static_cast<uint32_t>(list->bytes.size())));
        out->Put(list->bytes);
      }
    }
    return true;
  }

  bool List(const PackStatement& s, const Frame& frame, Bytes*) {
    // The bytes go to frame.lists and not to the output, so a list may stand anywhere in the
    // object's block and still follow the object's chunk. lists is null inside a chunk, which
    // refuses a list there.
    if (!frame.lists) {
      return Fail(s, frame.scope == Scope::kObject
                         ? "lists follow objects only in version 0200 files"
                         : "stands in the block of an object");
    }
    ListBlock& list = s.keyword == "children" ? frame.lists->children : frame.lists->attachments;
    if (list.statement) {
      return Fail(s, "given twice (first on line " + std::to_string(list.statement->line) + ")");
    }
    list.statement = &s;
    OptionValues found;
    return Options(s, 0, {{"length", true}}, &found) && OptionLength(s, found, &list.length) &&
           Payload(s, Scope::kList, &list.bytes);
  }

  bool Repeat(const PackStatement& s, const Frame& frame, Bytes* out) {
    int64_t n = 0;
    if (!Count(s, 1, 1) || !Int(s, s.args[0], 0, kMaxRepeat, &n)) return false;
    if (!s.has_block) return Fail(s, "needs a block");
    // The copy keeps lists and multi, so the block acts as if written out n times; a list inside a
    // repeat of 2 is refused as given twice. settings goes off because Settings does not look
    // inside blocks. With n = 0 the block's statements are not checked beyond their syntax.
    Frame inner = frame;
    inner.settings = false;
    for (int64_t i = 0; i < n && !out->overflow(); ++i) {
      if (!Block(s.block, inner, out)) return false;
    }
    return true;
  }

  // --- Property sets -------------------------------------------------------------------

  bool PropertyType(const PackStatement& s, const PackArg& a, int* digit) {
    // The digit is the index in kPropertyTypeNames, from 0 for text to 6 for matrix, so the order
    // of that table decides the tags and type ids in the file.
    const auto it = std::find(std::begin(kPropertyTypeNames), std::end(kPropertyTypeNames),
                              std::string_view(a.text));
    if (a.quoted || it == std::end(kPropertyTypeNames)) {
      return Fail(s, "'" + a.text +
                         "' is not a property type (text, int, bool, float, vector, "
                         "quat, matrix)");
    }
    *digit = static_cast<int>(it - std::begin(kPropertyTypeNames));
    return true;
  }

  // A property chunk "740d" holding the given sub-chunks and, with an id, "7498".
  bool PropertyChunk(const PackStatement& s, int digit, const Bytes& subchunks,
                     const OptionValues& found, Bytes* out) {
    std::optional<int64_t> id;
    if (!OptionInt(s, found, "id", INT32_MIN, UINT32_MAX, &id)) return false;
    Bytes payload;
    // The id chunk comes after the given ones. digit is at most 6, so adding it to the tag's last
    // character '0' stays within the digits: float has digit 3 and the tag "7403".
    payload.Put(subchunks);
    if (id) {
      Bytes id_bytes;
      id_bytes.U32(static_cast<uint32_t>(*id));
      payload.Chunk(MakeTag("7498"), id_bytes);
    }
    // The type digit is the tag's last character, the value's highest byte.
    out->Chunk(MakeTag("7400") + (static_cast<uint32_t>(digit) << 24), payload);
    return true;
  }

  // The value of a "7499" record by its value type; consumes the arguments it needs from
  // args[*next].
  bool PropertyValue(const PackStatement& s, int64_t value_type, size_t* next, Bytes* out) {
    const auto take = [&](size_t n) -> std::span<const PackArg> {
      // Too few arguments give an empty span and leave *next alone. Every caller asks for at least
      // one, so an empty span means that the value is missing.
      if (s.args.size() - *next < n) return {};
      const auto taken = std::span<const PackArg>(s.args).subspan(*next, n);
      *next += n;
      return taken;
    };
    const auto missing = [&] { return Fail(s, "the value is missing or short"); };
    switch (value_type) {
      case 1: {
        const auto a = take(1);
        std::optional<std::string> text;
        // String has already set its own error, so missing() runs only when there was no argument;
        // otherwise it would replace the better message.
        if (a.empty() || !String(s, a[0], &text)) return a.empty() ? missing() : false;
        PutString(out, text, VersionForm());
        return true;
      }
      case 2: {
        const auto a = take(1);
        uint64_t bits = 0;
        if (a.empty() || !Bits(s, a[0], 32, &bits)) return a.empty() ? missing() : false;
        out->U32(static_cast<uint32_t>(bits));
        return true;
      }
      case 4: {
        const auto a = take(1);
        if (a.empty()) return missing();
        // Numbers up to 255 are taken besides true and false, so a description can write a bool
        // byte other than 0 and 1.
        int64_t v = 0;
        if (!a[0].quoted && (a[0].text == "true" || a[0].text == "false")) {
          v = a[0].text == "true";
        } else if (!Int(s, a[0], 0, 255, &v)) {
          return false;
        }
        out->U8(static_cast<uint8_t>(v));
        return true;
      }
      case 8:
      case 16:
      case 32: {
        // A float takes 1 number, a vector 3 and a quat 4.
        const auto a = take(value_type == 8 ? 1 : value_type == 16 ? 3 : 4);
        if (a.empty()) return missing();
        for (const PackArg& arg : a) {
          float v = 0;
          if (!Float(s, arg, &v)) return false;
          out->F32(v);
        }
        return true;
      }
      case 64: {
        // The next argument decides how many belong to the value, so it is looked at before any
        // are taken: 1 for identity, 16 otherwise.
        const bool identity =
            *next < s.args.size() && !s.args[*next].quoted && s.args[*next].text == "identity";
        const auto a = take(identity ? 1 : 16);
        return a.empty() ? missing() : MatrixValue(s, a, out);
      }
      default:
        return true;  // other value types carry no value bytes
    }
  }

  // property TYPE NAME [as VTYPE] VALUE... [flags F] [second S] [id N]
  bool Property(const PackStatement& s, const Frame&, Bytes* out) {
    int digit = 0;
    std::optional<std::string> name;
    if (!Count(s, 2, SIZE_MAX) || !NoBlock(s) || !PropertyType(s, s.args[0], &digit) ||
        !String(s, s.args[1], &name)) {
      return false;
    }
    size_t next = 2;
    // Without "as" the value has the property's own type: vector has digit 4 and value type 16.
    // "as" changes only the value and the type id in the record; the chunk's tag still follows
    // TYPE.
    int64_t value_type = int64_t{1} << digit;
    if (next < s.args.size() && !s.args[next].quoted && s.args[next].text == "as") {
      if (++next >= s.args.size()) return Fail(s, "'as' needs a value type");
      const PackArg& a = s.args[next++];
      int as_digit = 0;
      const bool named =
          !a.quoted && std::find(std::begin(kPropertyTypeNames), std::end(kPropertyTypeNames),
                                 std::string_view(a.text)) != std::end(kPropertyTypeNames);
      // A type name gives its id, and any other word has to be a number, which lets a description
      // write an id that no type has. PropertyValue then writes no value bytes, and the next
      // argument is read as an option.
      if (named) {
        if (!PropertyType(s, a, &as_digit)) return false;
        value_type = int64_t{1} << as_digit;
      } else if (!Int(s, a, INT32_MIN, UINT32_MAX, &value_type)) {
        return false;
      }
    }
    Bytes record;
    Bytes value;
    // Moves next past the value, so that Options starts at the first argument after it.
    if (!PropertyValue(s, value_type, &next, &value)) return false;
    OptionValues found;
    std::optional<int64_t> flags;
    std::optional<std::string> second;
    if (!Options(s, next, {{"flags", true}, {"second", true}, {"id", true}}, &found) ||
        !OptionInt(s, found, "flags", 0, 255, &flags)) {
      return false;
    }
    if (const auto it = found.find("second"); it != found.end()) {
      if (!String(s, *it->second, &second)) return false;
    }
    // In the length form, property float "x" 1.5 gives 0E, then 01 00 00 00 78, 00 00 00 00, 08 00
    // 00 00 and 00 00 C0 3F: flags, name, absent second string, value type and value.
    record.U8(static_cast<uint8_t>(flags.value_or(kNewPropertyFlags)));
    PutString(&record, name, VersionForm());
    PutString(&record, second, VersionForm());
    record.U32(static_cast<uint32_t>(value_type));
    record.Put(value);
    Bytes subchunks;
    subchunks.Chunk(MakeTag("7499"), record);
    return PropertyChunk(s, digit, subchunks, found, out);
  }

  // alias TYPE NAME LINK COMPONENT [id N]
  bool Alias(const PackStatement& s, const Frame&, Bytes* out) {
    int digit = 0;
    std::optional<std::string> name;
    std::optional<std::string> link;
    int64_t component = 0;
    OptionValues found;
    if (!Count(s, 4, SIZE_MAX) || !NoBlock(s) || !PropertyType(s, s.args[0], &digit) ||
        !String(s, s.args[1], &name) || !String(s, s.args[2], &link) ||
        !Int(s, s.args[3], INT16_MIN, INT16_MAX, &component) ||
        !Options(s, 4, {{"id", true}}, &found)) {
      return false;
    }
    Bytes record;
    // The record holds the type as an id while the tag holds it as a digit: quat is 32 here and
    // the 5 in "7405".
    record.U32(uint32_t{1} << digit);
    PutString(&record, name, VersionForm());
    PutString(&record, link, VersionForm());
    // The cast keeps the 16 bits of a negative component, so -1 writes FF FF.
    record.U16(static_cast<uint16_t>(component));
    Bytes subchunks;
    subchunks.Chunk(MakeTag("7497"), record);
    return PropertyChunk(s, digit, subchunks, found, out);
  }

  // --- Multiplexed streams -------------------------------------------------------------

  // mstr [count N] [active K] [packet P] { stream ... packet ... close ... }
  bool MultiStreamStatement(const PackStatement& s, const Frame&, Bytes* out) {
    OptionValues found;
    std::optional<int64_t> count;
    std::optional<int64_t> active;
    std::optional<int64_t> packet;
    if (!Options(s, 0, {{"count", true}, {"active", true}, {"packet", true}}, &found) ||
        !OptionInt(s, found, "count", INT32_MIN, UINT32_MAX, &count) ||
        !OptionInt(s, found, "active", 1, INT32_MAX, &active) ||
        !OptionInt(s, found, "packet", 1, INT32_MAX, &packet)) {
      return false;
    }
    MultiStream multi;
    Bytes packets;
    // Packed before the count is written, because the number of streams is known only afterwards.
    // stream statements add to multi, and the statements that write bytes put them in packets.
    if (!Block(s.block, Frame{Scope::kMultiStream, nullptr, &multi}, &packets)) return false;
    out->U32(static_cast<uint32_t>(count.value_or(static_cast<int64_t>(multi.streams.size()))));
    // A single manual statement turns the automatic packets off for the whole block, so active and
    // packet then have no effect, and stream data that no packet statement sends is left out.
    if (multi.manual) {
      out->Put(packets);
    } else {
      WriteAutomaticPackets(multi, static_cast<size_t>(active.value_or(INT32_MAX)),
                            static_cast<size_t>(packet.value_or(kDefaultPacketSize)), out);
    }
    return true;
  }

  // A sub-stream: an object in the top-level form of "0300" files, its payload stored
  // as it stands whatever the method byte says (the reader does not apply it).
  bool Stream(const PackStatement& s, const Frame& frame, Bytes*) {
    if (frame.scope != Scope::kMultiStream) return Fail(s, "stands in the block of 'mstr'");
    ObjectHeader header;
    Bytes payload;
    if (!ReadObjectHeader(s, &header) || !Payload(s, Scope::kPayload, &payload)) return false;
    // PutObject writes 4 + 4 + 4 + 1 = 13 bytes before the payload, so no stream is shorter than
    // kStreamHeaderSize and its first automatic packet carries the whole header.
    Bytes stream;
    PutObject(header, payload.data(), &stream);
    if (stream.overflow()) return Fail(s, "the data grows past 1 GiB");
    // A stream's index is its position in this vector, counted from 0, and a repeat adds one
    // stream for each round. Nothing is written to the output yet.
    frame.multi->streams.push_back(stream.data());
    frame.multi->sent.push_back(0);
    return true;
  }

  // packet J N|rest: {J, N} and the next N bytes of stream J when J names a stream defined
  // above; the header alone for any other J or for N <= 0.
  bool Packet(const PackStatement& s, const Frame& frame, Bytes* out) {
    if (frame.scope != Scope::kMultiStream) return Fail(s, "stands in the block of 'mstr'");
    int64_t j = 0;
    if (!Count(s, 2, 2) || !NoBlock(s) || !Int(s, s.args[0], INT32_MIN, UINT32_MAX, &j)) {
      return false;
    }
    MultiStream& multi = *frame.multi;
    const bool known = j >= 0 && static_cast<uint64_t>(j) < multi.streams.size();
    // With a stream of 20 bytes, packet 0 13 leaves 7, and packet 0 rest then writes {0, 7} and
    // those bytes. One more rest writes {0, 0}, the same as close 0.
    const size_t left = known ? multi.streams[j].size() - multi.sent[j] : 0;
    int64_t n = 0;
    if (!s.args[1].quoted && s.args[1].text == "rest") {
      if (!known) return Fail(s, "'rest' needs a stream defined above");
      n = static_cast<int64_t>(left);
    } else if (!Int(s, s.args[1], INT32_MIN, UINT32_MAX, &n)) {
      return false;
    }
    out->U32(static_cast<uint32_t>(j));
    out->U32(static_cast<uint32_t>(n));
    if (!known || n <= 0) return true;
    // The packet's header is already in out, but the failure gives up the whole pack, so nothing
    // has to be taken back.
    if (static_cast<uint64_t>(n) > left) {
      return Fail(
          s, "stream " + std::to_string(j) + " has only " + std::to_string(left) + " bytes left");
    }
    out->Put(multi.streams[j].data() + multi.sent[j], static_cast<size_t>(n));
    multi.sent[j] += static_cast<size_t>(n);
    return true;
  }

  // close J: the packet {J, 0}.
  bool Close(const PackStatement& s, const Frame& frame, Bytes* out) {
    if (frame.scope != Scope::kMultiStream) return Fail(s, "stands in the block of 'mstr'");
    int64_t j = 0;
    if (!Count(s, 1, 1) || !NoBlock(s) || !Int(s, s.args[0], INT32_MIN, UINT32_MAX, &j)) {
      return false;
    }
    // Only the packet is written: sent stays as it is and J need not name a stream, so a
    // description can close a stream early, close it twice or go on sending after it.
    out->U32(static_cast<uint32_t>(j));
    out->U32(0);
    return true;
  }

  PackError* error_;
  // Handed to every extension statement of the file, and through PackBlock to those in nested
  // blocks.
  PackState state_;
  uint8_t magic_[4] = {'K', 'V', 'X', 'F'};
  // The same four bytes as version_, kept in file order for the header. The two must change
  // together, as they do in Settings and PackPayloadOnly.
  uint8_t version_digits_[4] = {'0', '9', '5', '1'};
  uint32_t version_ = MakeTag("0951");
  uint32_t seed_ = 0x2F6B5A1Du;
  uint32_t reserved_ = 0;
  std::optional<uint32_t> file_length_;
  std::optional<size_t> truncate_;
  // Kept because the check against the file's size comes only after the whole file is built, when
  // the statement is no longer at hand.
  int truncate_line_ = 0;
};

}  // namespace

// False for an empty writer, a keyword of the packer itself or one registered before. emplace
// leaves the first registration in place, so registering again changes nothing.
bool RegisterPackStatement(std::string_view keyword, PackStatementWriter writer) {
  return writer && !Writer::IsBuiltin(keyword) &&
         Extensions().emplace(std::string(keyword), std::move(writer)).second;
}

bool PackInt(const PackArg& a, int64_t lo, int64_t hi, int64_t* value, std::string* message) {
  bool negative = false;
  uint64_t magnitude = 0;
  // A negative magnitude may reach 2^63, one more than a positive one: 0 - 2^63 in unsigned
  // arithmetic is the bit pattern of INT64_MIN, so no signed value overflows.
  if (a.quoted || !ParseInteger(a.text, &negative, &magnitude) ||
      magnitude > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) {
    *message = "'" + a.text + "' is not an integer";
    return false;
  }
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  // *value is already set when this check fails, so callers must not use it after a false return.
  if (*value < lo || *value > hi) {
    *message = a.text + " is outside " + std::to_string(lo) + ".." + std::to_string(hi);
    return false;
  }
  return true;
}

bool PackFloat(const PackArg& a, float* value, std::string* message) {
  if (a.quoted || !ParseFloating(a.text, value)) {
    *message = "'" + a.text + "' is not a number";
    return false;
  }
  return true;
}

bool PackString(const PackArg& a, std::optional<std::string>* value, std::string* message) {
  // The quotes decide: "nostr" is a text of five characters, and the bare word nostr is no string
  // at all.
  if (a.quoted) {
    *value = a.text;
  } else if (a.text == "nostr") {
    value->reset();
  } else {
    *message = "'" + a.text + "' is neither a quoted string nor nostr";
    return false;
  }
  return true;
}

void ApplyKeystream(uint32_t seed, std::span<uint8_t> bytes) {
  // Each call starts a new keystream at the first byte of the span, so a body split over two calls
  // would restart it for the second part.
  CKeystream(seed).Apply(bytes.data(), bytes.size());
}

bool PackObjectFile(const std::vector<PackStatement>& statements, std::vector<uint8_t>* file,
                    PackError* error) {
  *error = {};
  // Registration has to come before the packing, since Block finds only the keywords that are
  // already in Extensions().
  RegisterMotionPackStatements();
  RegisterEventPackStatements();
  return Writer(error).Pack(statements, file);
}

bool PackPayload(std::string_view description, uint32_t version, std::vector<uint8_t>* payload,
                 PackError* error) {
  *error = {};
  RegisterMotionPackStatements();
  RegisterEventPackStatements();
  std::vector<PackStatement> statements;
  // A parse error stops here, so payload stays as it was and error keeps the parser's line.
  return ParsePackDescription(description, &statements, error) &&
         Writer(error).PackPayloadOnly(statements, version, payload);
}

// For a library's statement that has a block: a second Writer packs the block in the payload
// scope, with the state of the file being packed.
bool PackBlock(const std::vector<PackStatement>& block, uint32_t version, PackState& state,
               std::vector<uint8_t>* out, std::string* message) {
  PackError error;
  if (Writer(&error).PackPayloadWith(block, version, state, out)) return true;
  *message = (error.line > 0 ? "line " + std::to_string(error.line) + ": " : "") + error.message;
  return false;
}

bool PackObjectFile(std::string_view description, std::vector<uint8_t>* file, PackError* error) {
  std::vector<PackStatement> statements;
  // The overload for parsed statements clears error and registers the extensions. Parsing needs no
  // registration, because it accepts any keyword.
  return ParsePackDescription(description, &statements, error) &&
         PackObjectFile(statements, file, error);
}

}  // namespace plenar::tools
