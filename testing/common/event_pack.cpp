#include "testing/common/event_pack.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/tag.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/pack_args.h"

namespace plenar::tools {

const std::string_view kEventPackHelp =
    R"(EVENTS AND ACTIONS (payload statements, by name; each writes whole chunks)
  events NEXT { event ... }
    The event list (chunk 72ES): i32 NEXT, the next free action id, the events, END.
  event KIND ID S [WATCHED...] [inactive] [once] { action ...; PAYLOAD }
    One event: its chunk by KIND, holding 7399 (i32 ID, what KIND watches, u8 active, u8
    resettable, the name S), then 72AS with the block's actions, then the block's other
    statements (such as chunk 72PS { ... }), then END. inactive: it starts inactive;
    once: it is not resettable. KIND and what it watches:
      world-start  world-stop  world-step  manual    (7300 7301 7302 7303) nothing
      timer MS                                         (7304) u32 interval
      left-click  right-click  middle-click  motion-done [sequence] S...
                                                       (7305 7306 7307 7308) u8 sequence,
                                                       i32 count, the object names
      sound-done S...                                  (7309) i32 count, the sound names
      property-change OBJECT PROPERTY [id N] [flags A B]
                                                       (7310) two strings; i32 N when
                                                       PROPERTY is nostr; two u8 (0 0)
      key-press  key-release [suppress] CODE...        (7311 7312) u8 suppress, i32
                                                       count, the key codes
      load-done TAG [S...]                             (7313) i32 type tag, i32 0, i32
                                                       count, the names
  action NAME ID [then N] [else N] [sequence N] [wait] [subject] [delay MS] [S...]
         [{ PARAMETERS }]
    One action chunk: u8 subject, i32 ID, the ids of the test action whose then or else
    branch it is and of its sequence action (-1 when not given), u8 wait; then, for
    actions that take texts, i32 count and the texts S; then the block (payload
    statements: the fields the action reads after its texts, such as a motion's settings
    and tracks); with delay, a 7457 chunk holding 7458 (f64 MS) follows it.
    Actions taking texts (the object, event, sound, world ... they act on):
      select-camera 7405      play-sound 7407        stop-sound 7408      load-url 7409
      trigger-event 7410      reset-event 7411       activate-event 7412
      deactivate-event 7413   toggle-event 7414      load-object 7419     hide 7420
      unhide 7421             reset 7434             stereo 7438          swap-event 7439
      send-message 7442       rotation 7445          look-at 7446         translation 7447
      animation-play 7448     arcball 7449           stop-motion 7455
      animation-jump 7456     start-particles 7459   stop-particles 7460
      vertex-animation-play 7461  vertex-animation-jump 7462  scale 7470
      load-world 7471         unload-world 7473      world-visibility 7474  hotspot 7483
      speech 7485             mouse-extended 7494    navigation 7496
    Actions taking no texts: beep 7406, test 7424, sequence 7429, stop-sequence 7430.
    Actions whose block writes everything after the head: set-background 7418,
    bilinear 7422, expression 7435, mouse-pointer 7440.
  Example: a click on "cube" hides it and sends "hidden" 500 ms later
    events 10 {
      event left-click 1 "Click" "cube" {
        action hide 1 subject { u8 0 }
        action send-message 2 delay 500 "hidden"
      }
    }
)";

namespace {

struct EventKind {
  const char* word;
  uint32_t tag;
  enum Watch { kNothing, kTimer, kObjects, kSounds, kProperty, kKeys, kLoad } watch;
};

constexpr EventKind kEventKinds[] = {
    {"world-start", MakeTag("7300"), EventKind::kNothing},
    {"world-stop", MakeTag("7301"), EventKind::kNothing},
    {"world-step", MakeTag("7302"), EventKind::kNothing},
    {"manual", MakeTag("7303"), EventKind::kNothing},
    {"timer", MakeTag("7304"), EventKind::kTimer},
    {"left-click", MakeTag("7305"), EventKind::kObjects},
    {"right-click", MakeTag("7306"), EventKind::kObjects},
    {"middle-click", MakeTag("7307"), EventKind::kObjects},
    {"motion-done", MakeTag("7308"), EventKind::kObjects},
    {"sound-done", MakeTag("7309"), EventKind::kSounds},
    {"property-change", MakeTag("7310"), EventKind::kProperty},
    {"key-press", MakeTag("7311"), EventKind::kKeys},
    {"key-release", MakeTag("7312"), EventKind::kKeys},
    {"load-done", MakeTag("7313"), EventKind::kLoad},
};

struct ActionName {
  const char* word;
  uint32_t tag;
  // kTexts: a count and texts follow the head; kNone: nothing; kBlock: the block writes
  // everything after the head.
  enum Arguments { kTexts, kNone, kBlock } arguments;
};

constexpr ActionName kActions[] = {
    {"select-camera", MakeTag("7405"), ActionName::kTexts},
    {"beep", MakeTag("7406"), ActionName::kNone},
    {"play-sound", MakeTag("7407"), ActionName::kTexts},
    {"stop-sound", MakeTag("7408"), ActionName::kTexts},
    {"load-url", MakeTag("7409"), ActionName::kTexts},
    {"trigger-event", MakeTag("7410"), ActionName::kTexts},
    {"reset-event", MakeTag("7411"), ActionName::kTexts},
    {"activate-event", MakeTag("7412"), ActionName::kTexts},
    {"deactivate-event", MakeTag("7413"), ActionName::kTexts},
    {"toggle-event", MakeTag("7414"), ActionName::kTexts},
    {"set-background", MakeTag("7418"), ActionName::kBlock},
    {"load-object", MakeTag("7419"), ActionName::kTexts},
    {"hide", MakeTag("7420"), ActionName::kTexts},
    {"unhide", MakeTag("7421"), ActionName::kTexts},
    {"bilinear", MakeTag("7422"), ActionName::kBlock},
    {"test", MakeTag("7424"), ActionName::kNone},
    {"sequence", MakeTag("7429"), ActionName::kNone},
    {"stop-sequence", MakeTag("7430"), ActionName::kNone},
    {"reset", MakeTag("7434"), ActionName::kTexts},
    {"expression", MakeTag("7435"), ActionName::kBlock},
    {"stereo", MakeTag("7438"), ActionName::kTexts},
    {"swap-event", MakeTag("7439"), ActionName::kTexts},
    {"mouse-pointer", MakeTag("7440"), ActionName::kBlock},
    {"send-message", MakeTag("7442"), ActionName::kTexts},
    {"rotation", MakeTag("7445"), ActionName::kTexts},
    {"look-at", MakeTag("7446"), ActionName::kTexts},
    {"translation", MakeTag("7447"), ActionName::kTexts},
    {"animation-play", MakeTag("7448"), ActionName::kTexts},
    {"arcball", MakeTag("7449"), ActionName::kTexts},
    {"stop-motion", MakeTag("7455"), ActionName::kTexts},
    {"animation-jump", MakeTag("7456"), ActionName::kTexts},
    {"start-particles", MakeTag("7459"), ActionName::kTexts},
    {"stop-particles", MakeTag("7460"), ActionName::kTexts},
    {"vertex-animation-play", MakeTag("7461"), ActionName::kTexts},
    {"vertex-animation-jump", MakeTag("7462"), ActionName::kTexts},
    {"scale", MakeTag("7470"), ActionName::kTexts},
    {"load-world", MakeTag("7471"), ActionName::kTexts},
    {"unload-world", MakeTag("7473"), ActionName::kTexts},
    {"world-visibility", MakeTag("7474"), ActionName::kTexts},
    {"hotspot", MakeTag("7483"), ActionName::kTexts},
    {"speech", MakeTag("7485"), ActionName::kTexts},
    {"mouse-extended", MakeTag("7494"), ActionName::kTexts},
    {"navigation", MakeTag("7496"), ActionName::kTexts},
};

// One chunk whose body is written in the version of the stream around it, so that its
// strings take the file's form.
void Chunk(CChunkStream& out, uint32_t tag, const ChunkBody& body) {
  const uint32_t version = out.version();
  WriteChunk(out, tag, [&](CChunkStream& inner) {
    inner.set_version(version);
    body(inner);
  });
}

// A string in the file's form: "0100" files end it with a NUL, later ones give its length
// first; no string is an empty one.
void WriteFileText(CChunkStream& out, const std::optional<std::string>& text) {
  const std::string_view bytes = text ? std::string_view(*text) : std::string_view();
  if (out.version() == kVersion0100) {
    out.WriteBytes(bytes.data(), bytes.size());
    out.WriteByte(0);
  } else {
    out.WriteInt(static_cast<uint32_t>(bytes.size()));
    out.WriteBytes(bytes.data(), bytes.size());
  }
}

void WriteTexts(CChunkStream& out, const std::vector<std::optional<std::string>>& texts) {
  out.WriteInt(static_cast<int32_t>(texts.size()));
  for (const auto& text : texts) WriteFileText(out, text);
}

// The entry of the table named by the statement's next word, which it takes; null when
// the word names none.
template <class Entry, size_t N>
const Entry* TakeWord(PackArgs& r, const Entry (&table)[N]) {
  for (const Entry& entry : table) {
    if (r.At(entry.word)) return &entry;
  }
  return nullptr;
}

std::string Unknown(const PackStatement& s, const std::string& what) {
  return s.args.empty() ? "wants an " + what : "unknown " + what + " '" + s.args[0].text + "'";
}

// The texts that end a statement: each quoted, or nostr.
bool ReadTexts(PackArgs& r, std::vector<std::optional<std::string>>* texts) {
  while (r.More()) {
    std::optional<std::string> text;
    if (!r.String(&text)) return false;
    texts->push_back(std::move(text));
  }
  return true;
}

bool Action(const PackStatement& s, uint32_t version, PackState& state, std::vector<uint8_t>* out,
            std::string* message) {
  PackArgs r(s, message);
  const ActionName* action = TakeWord(r, kActions);
  if (!action) return r.Fail(Unknown(s, "action"));
  int32_t id = 0, then_id = -1, else_id = -1, sequence_id = -1;
  uint8_t wait = 0, subject = 0;
  std::optional<double> delay_ms;
  if (!r.Int32(&id)) return false;
  std::vector<std::optional<std::string>> texts;
  while (r.More()) {
    if (r.At("then")) {
      if (!r.Int32(&then_id)) return false;
    } else if (r.At("else")) {
      if (!r.Int32(&else_id)) return false;
    } else if (r.At("sequence")) {
      if (!r.Int32(&sequence_id)) return false;
    } else if (r.At("wait")) {
      wait = 1;
    } else if (r.At("subject")) {
      subject = 1;
    } else if (r.At("delay")) {
      float ms = 0;
      if (!r.Float(&ms)) return false;
      if (!(ms >= 0)) return r.Fail("delay wants milliseconds, 0 or more");
      delay_ms = ms;
    } else {
      if (!ReadTexts(r, &texts)) return false;
    }
  }
  if (action->arguments != ActionName::kTexts && !texts.empty())
    return r.Fail(std::string(action->word) + " takes no texts");
  std::vector<uint8_t> parameters;
  if (s.has_block && !PackBlock(s.block, version, state, &parameters, message)) return false;
  *out = Written(version, [&](CChunkStream& body) {
    Chunk(body, action->tag, [&](CChunkStream& chunk) {
      chunk.WriteByte(subject);
      chunk.WriteInt(id);
      chunk.WriteInt(then_id);
      chunk.WriteInt(else_id);
      chunk.WriteInt(sequence_id);
      chunk.WriteByte(wait);
      if (action->arguments == ActionName::kTexts) WriteTexts(chunk, texts);
      chunk.WriteBytes(parameters.data(), parameters.size());
    });
    if (delay_ms) {
      Chunk(body, MakeTag("7457"), [&](CChunkStream& delay) {
        Chunk(delay, MakeTag("7458"), [&](CChunkStream& value) {
          const uint64_t bits = std::bit_cast<uint64_t>(*delay_ms);
          value.WriteInt(static_cast<uint32_t>(bits));
          value.WriteInt(static_cast<uint32_t>(bits >> 32));
        });
        delay.WriteInt(kTagEnd);
      });
    }
  });
  return true;
}

// What the event's kind watches, written into its settings.
bool Watched(PackArgs& r, const EventKind& kind, CChunkStream* settings, uint8_t* active,
             uint8_t* resettable) {
  std::vector<std::optional<std::string>> names;
  std::vector<int32_t> codes;
  uint8_t flag = 0;  // sequence or suppress
  uint32_t interval_ms = 0;
  int32_t property_id = 0, load_tag = 0;
  uint8_t property_flags[2] = {0, 0};
  std::optional<std::string> object, property;
  if (kind.watch == EventKind::kTimer) {
    int64_t ms = 0;
    if (!r.Int(0, UINT32_MAX, &ms)) return false;
    interval_ms = static_cast<uint32_t>(ms);
  } else if (kind.watch == EventKind::kProperty) {
    if (!r.String(&object) || !r.String(&property)) return false;
  } else if (kind.watch == EventKind::kLoad) {
    if (!r.Int32(&load_tag)) return false;
  }
  while (r.More()) {
    if (r.At("inactive")) {
      *active = 0;
    } else if (r.At("once")) {
      *resettable = 0;
    } else if (kind.watch == EventKind::kObjects && r.At("sequence")) {
      flag = 1;
    } else if (kind.watch == EventKind::kKeys && r.At("suppress")) {
      flag = 1;
    } else if (kind.watch == EventKind::kProperty && r.At("id")) {
      if (!r.Int32(&property_id)) return false;
    } else if (kind.watch == EventKind::kProperty && r.At("flags")) {
      for (uint8_t& f : property_flags) {
        int64_t v = 0;
        if (!r.Int(0, 255, &v)) return false;
        f = static_cast<uint8_t>(v);
      }
    } else if (kind.watch == EventKind::kKeys) {
      int32_t code = 0;
      if (!r.Int32(&code)) return false;
      codes.push_back(code);
    } else if (kind.watch == EventKind::kObjects || kind.watch == EventKind::kSounds ||
               kind.watch == EventKind::kLoad) {
      std::optional<std::string> name;
      if (!r.String(&name)) return false;
      names.push_back(std::move(name));
    } else {
      return r.Unexpected();
    }
  }
  switch (kind.watch) {
    case EventKind::kNothing:
      break;
    case EventKind::kTimer:
      settings->WriteInt(interval_ms);
      break;
    case EventKind::kObjects:
      settings->WriteByte(flag);
      WriteTexts(*settings, names);
      break;
    case EventKind::kSounds:
      WriteTexts(*settings, names);
      break;
    case EventKind::kProperty:
      WriteFileText(*settings, object);
      WriteFileText(*settings, property);
      // The id names the property only when no name does.
      if (!property || property->empty()) settings->WriteInt(property_id);
      settings->WriteByte(property_flags[0]);
      settings->WriteByte(property_flags[1]);
      break;
    case EventKind::kKeys:
      settings->WriteByte(flag);
      settings->WriteInt(static_cast<int32_t>(codes.size()));
      for (int32_t code : codes) settings->WriteInt(code);
      break;
    case EventKind::kLoad:
      settings->WriteInt(load_tag);
      settings->WriteInt(0);
      WriteTexts(*settings, names);
      break;
  }
  return true;
}

bool Event(const PackStatement& s, uint32_t version, PackState& state, std::vector<uint8_t>* out,
           std::string* message) {
  PackArgs r(s, message);
  const EventKind* kind = TakeWord(r, kEventKinds);
  if (!kind) return r.Fail(Unknown(s, "event kind"));
  int32_t id = 0;
  std::optional<std::string> name;
  if (!r.Int32(&id) || !r.String(&name)) return false;
  uint8_t active = 1, resettable = 1;
  std::vector<uint8_t> watched;
  bool ok = true;
  watched = Written(version, [&](CChunkStream& settings) {
    ok = Watched(r, *kind, &settings, &active, &resettable);
  });
  if (!ok) return false;
  // Actions go into the action set; the rest of the block follows it.
  std::vector<uint8_t> actions, rest;
  std::vector<PackStatement> others;
  for (const PackStatement& line : s.block) {
    if (line.keyword == "action") {
      std::vector<uint8_t> bytes;
      if (!Action(line, version, state, &bytes, message)) {
        *message = "line " + std::to_string(line.line) + ": " + *message;
        return false;
      }
      actions.insert(actions.end(), bytes.begin(), bytes.end());
    } else {
      others.push_back(line);
    }
  }
  if (!PackBlock(others, version, state, &rest, message)) return false;
  *out = Written(version, [&](CChunkStream& body) {
    Chunk(body, kind->tag, [&](CChunkStream& event) {
      Chunk(event, MakeTag("7399"), [&](CChunkStream& settings) {
        settings.WriteInt(id);
        settings.WriteBytes(watched.data(), watched.size());
        settings.WriteByte(active);
        settings.WriteByte(resettable);
        WriteFileText(settings, name);
      });
      Chunk(event, MakeTag("72AS"), [&](CChunkStream& set) {
        set.WriteBytes(actions.data(), actions.size());
        set.WriteInt(kTagEnd);
      });
      event.WriteBytes(rest.data(), rest.size());
      event.WriteInt(kTagEnd);
    });
  });
  return true;
}

bool Events(const PackStatement& s, uint32_t version, PackState& state, std::vector<uint8_t>* out,
            std::string* message) {
  PackArgs r(s, message);
  int32_t next_action_id = 0;
  if (!r.Int32(&next_action_id)) return false;
  if (r.More()) return r.Unexpected();
  std::vector<uint8_t> events;
  if (!PackBlock(s.block, version, state, &events, message)) return false;
  *out = Written(version, [&](CChunkStream& body) {
    Chunk(body, MakeTag("72ES"), [&](CChunkStream& list) {
      list.WriteInt(next_action_id);
      list.WriteBytes(events.data(), events.size());
      list.WriteInt(kTagEnd);
    });
  });
  return true;
}

bool StrayAction(const PackStatement&, uint32_t, PackState&, std::vector<uint8_t>*,
                 std::string* message) {
  *message = "an action belongs in the block of an event";
  return false;
}

}  // namespace

bool RegisterEventPackStatements() {
  static const bool registered = [] {
    bool ok = RegisterPackStatement("events", Events);
    ok = RegisterPackStatement("event", Event) && ok;
    ok = RegisterPackStatement("action", StrayAction) && ok;
    return ok;
  }();
  return registered;
}

}  // namespace plenar::tools
