/*
 * Checks the speech registry, its linked list and the use that LR24 handles make of both. The two
 * fixture tests put probes, callbacks and values on a bare registry and compare firing order,
 * status codes and release calls with exact expectations, where 0 means done and 1 means refused.
 * The list test works on the node links directly. The last test opens an encoder and a decoder,
 * connects one counting callback to their named probes and runs three frames through each, which
 * ties the registered names to what the codec does.
 */
#include "player/codecs/speech/speech_registry.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/speech/speech_codec.h"

namespace plenar {
namespace {

// Gives each test its own registry. lists_ is borrowed from registry_, so it must not be used once
// the registry has been destroyed.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    registry_ = CreateRegistry();
    ASSERT_NE(registry_, nullptr);
    lists_ = registry_->lists;
  }
  // Also runs after the first test has destroyed the registry itself and set registry_ to null, so
  // DestroyRegistry has to accept null.
  void TearDown() override { DestroyRegistry(registry_); }

  SpeechCodecRegistry* registry_ = nullptr;
  SpeechRegistryLists* lists_ = nullptr;
};

// Fire and release functions that log into a vector of texts given as userData.
std::vector<std::string>* g_log = nullptr;
// The node passed to a fire function is the probe's, and its data points to the SpeechProbe that
// holds the name. g_log must point to a live vector whenever a probe fires or a callback is
// released.
void LogFire(uintptr_t user, SpeechListNode* probe) {
  g_log->push_back("fire " + std::to_string(user) + " " +
                   static_cast<SpeechProbe*>(probe->data)->name);
}
void LogRelease(uintptr_t user, SpeechListNode*) {
  g_log->push_back("release " + std::to_string(user));
}

TEST_F(RegistryTest, ProbesCallbacksAndPriorities) {
  std::vector<std::string> log;
  g_log = &log;
  SpeechListNode* first = AddProbe(lists_, "tick");
  // Names need not be unique: both probes exist, and a lookup by name returns the one added first.
  SpeechListNode* second = AddProbe(lists_, "tick");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(FindProbe(lists_, "tick"), first);
  EXPECT_EQ(FindProbe(lists_, "tock"), nullptr);

  SpeechListNode* a = AddCallback(lists_, "a", LogFire, LogRelease, 1);
  SpeechListNode* b = AddCallback(lists_, "b", LogFire, nullptr, 2);
  SpeechListNode* c = AddCallback(lists_, "c", LogFire, LogRelease, 3);
  // The last argument of Connect is a priority, and higher values fire first. Callback 2 has 9 and
  // leads; 1 and 3 share 5 and keep the order in which they were connected, giving 2, 1, 3.
  ASSERT_EQ(Connect(first, a, 5), 0);
  ASSERT_EQ(Connect(first, b, 9), 0);
  ASSERT_EQ(Connect(first, c, 5), 0);
  EXPECT_EQ(FireProbe(first), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"fire 2 tick", "fire 1 tick", "fire 3 tick"}));

  log.clear();
  // A disabled callback is passed over while the firing itself still returns 0. A disabled or null
  // probe returns 1 and calls nothing, so the three firings here log only one round, without
  // callback 2.
  DisableCallback(b);
  EXPECT_EQ(FireProbe(first), 0);
  EnableCallback(b);
  DisableProbe(first);
  EXPECT_EQ(FireProbe(first), 1);
  EnableProbe(first);
  EXPECT_EQ(FireProbe(nullptr), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"fire 1 tick", "fire 3 tick"}));

  log.clear();
  EXPECT_EQ(Disconnect(first, a), 0);
  // Disconnecting a pair that is not connected is refused: a has just been taken off, and b is
  // connected to the first probe, not the second.
  EXPECT_EQ(Disconnect(first, a), 1);
  EXPECT_EQ(Disconnect(second, b), 1);
  // New user data takes effect on an existing connection, so the next firing reports 30 instead of
  // 3.
  EXPECT_EQ(SetUserData(c, 30), 0);
  EXPECT_EQ(GetUserData(c), 30u);
  EXPECT_EQ(GetFireFunction(c), LogFire);
  FireProbe(first);
  EXPECT_EQ(log, (std::vector<std::string>{"fire 2 tick", "fire 30 tick"}));

  // Removing a callback drops its connections and calls its release function; the
  // rest are released when the registry goes.
  log.clear();
  EXPECT_EQ(RemoveCallback(lists_, c), 0);
  FireProbe(first);
  EXPECT_EQ(log, (std::vector<std::string>{"release 30", "fire 2 tick"}));
  EXPECT_EQ(FindCallback(lists_, "c"), nullptr);
  // With the first "tick" gone, the lookup reaches the second probe of that name.
  EXPECT_EQ(RemoveProbe(lists_, first), 0);
  EXPECT_EQ(FindProbe(lists_, "tick"), second);
  log.clear();
  DestroyRegistry(registry_);
  // Keeps TearDown from destroying the same registry again.
  registry_ = nullptr;
  // Callback a was disconnected but never removed, so it is still released here. Callback b goes
  // too, but it has no release function and logs nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"release 1"}));
}

TEST_F(RegistryTest, EveryValueKindReadAndWritten) {
  float scalar = 1.5f;
  int16_t array[3] = {1, 2, 3};
  double wide[2] = {0.25, 0.5};
  uint8_t block[5] = {1, 2, 3, 4, 5};
  int pointee = 0;
  // Variables are registered by address: the nodes refer to these locals, so a write through a
  // node changes the local itself.
  SpeechListNode* s = AddScalar(lists_, &scalar, kSpeechFloat, "scalar");
  SpeechListNode* arr = AddArray(lists_, array, kSpeechInt16, 3, "array");
  SpeechListNode* ro = AddReadOnlyArray(lists_, wide, 10, 2, "wide");
  SpeechListNode* blk = AddBlock(lists_, block, 5, "block");
  SpeechListNode* ptr = AddPointer(lists_, &pointee, "pointer");
  SpeechListNode* k = AddConstant(lists_, -7, "constant");
  // Type code 11 can be registered; the refusal comes later, when ReadValue and WriteValue return
  // 1.
  SpeechListNode* odd = AddScalar(lists_, &scalar, 11, "odd");
  EXPECT_EQ(FindValue(lists_, "array"), arr);

  float f = 0;
  ASSERT_EQ(ReadValue(s, &f), 0);
  EXPECT_EQ(f, 1.5f);
  f = 4.0f;
  ASSERT_EQ(WriteValue(s, &f), 0);
  EXPECT_EQ(scalar, 4.0f);

  int16_t copy[3] = {};
  ASSERT_EQ(ReadValue(arr, copy), 0);
  EXPECT_EQ(copy[2], 3);
  const int16_t fresh[3] = {7, 8, 9};
  // No length is passed to ReadValue or WriteValue. The size comes from the registration, so the
  // caller's buffer must hold the whole array, here three int16_t.
  ASSERT_EQ(WriteValue(arr, fresh), 0);
  EXPECT_EQ(array[1], 8);

  double d[2] = {};
  ASSERT_EQ(ReadValue(ro, d), 0);
  EXPECT_EQ(d[1], 0.5);
  EXPECT_EQ(WriteValue(ro, d), 1);

  uint8_t bytes[5] = {};
  ASSERT_EQ(ReadValue(blk, bytes), 0);
  EXPECT_EQ(bytes[4], 5);
  const uint8_t zero[5] = {};
  ASSERT_EQ(WriteValue(blk, zero), 0);
  EXPECT_EQ(block[0], 0);

  // Reading a pointer value yields the registered address, not the int stored there, and the
  // address cannot be replaced.
  void* p = nullptr;
  ASSERT_EQ(ReadValue(ptr, &p), 0);  // pointer-sized
  EXPECT_EQ(p, &pointee);
  EXPECT_EQ(WriteValue(ptr, &p), 1);

  // A constant is read back as int16_t, and a refused write must leave it at -7.
  int16_t c = 0;
  ASSERT_EQ(ReadValue(k, &c), 0);
  EXPECT_EQ(c, -7);
  const int16_t other = 3;
  EXPECT_EQ(WriteValue(k, &other), 1);
  ASSERT_EQ(ReadValue(k, &c), 0);
  EXPECT_EQ(c, -7);

  EXPECT_EQ(ReadValue(odd, &f), 1);
  EXPECT_EQ(WriteValue(odd, &f), 1);
  EXPECT_EQ(RemoveValue(lists_, odd), 0);
  EXPECT_EQ(FindValue(lists_, "odd"), nullptr);
}

TEST(SpeechListTest, InsertFindAndRemove) {
  SpeechList* list = ListCreate();
  int a = 1, b = 2, c = 3;
  SpeechListNode* nb = ListAppend(list, &b);
  // The flag of ListInsert picks the side of the given node: false puts a before b, true puts c
  // after it, so the list runs a, b, c. For ListNext, true steps towards the tail and false
  // towards the head.
  SpeechListNode* na = ListInsert(list, nb, &a, false);
  SpeechListNode* nc = ListInsert(list, nb, &c, true);
  EXPECT_EQ(ListHead(list), na);
  EXPECT_EQ(list->tail, nc);
  EXPECT_EQ(ListNext(na, true), nb);
  EXPECT_EQ(ListNext(nc, false), nb);
  EXPECT_EQ(ListFind(list, &c, true), nc);
  EXPECT_EQ(ListFind(list, &c, false), nc);
  EXPECT_EQ(ListData(nb), &b);
  // The removals take the head, then the tail, then the sole remaining node, so each end of the
  // list has to be repaired in turn.
  ListRemove(list, na);
  EXPECT_EQ(ListHead(list), nb);
  EXPECT_EQ(nb->previous, nullptr);
  ListRemove(list, nc);
  EXPECT_EQ(list->tail, nb);
  ListRemove(list, nb);
  EXPECT_EQ(ListHead(list), nullptr);
  EXPECT_EQ(list->tail, nullptr);
  ListDestroy(list);
}

// Counts firings per probe name.
struct Counter {
  // names and counts run in parallel: counts[i] belongs to names[i].
  std::vector<std::string> names;
  std::vector<int> counts;
  static void Fire(uintptr_t user, SpeechListNode* probe) {
    // The user data is the Counter's address as an integer, so the Counter must outlive every
    // firing of the callback.
    auto* c = reinterpret_cast<Counter*>(user);
    const std::string name = static_cast<SpeechProbe*>(probe->data)->name;
    for (size_t i = 0; i < c->names.size(); ++i) {
      if (c->names[i] == name) ++c->counts[i];
    }
  }
};

// What one kind of handle is expected to register. firings_per_frame runs parallel to probes, and
// a 0 marks a probe that exists but must stay silent.
struct HandleCase {
  bool encoder;
  std::vector<std::string> probes;
  std::vector<int> firings_per_frame;
  std::vector<std::pair<std::string, int>> constants;
  std::vector<std::string> others;
};

TEST(Lr24RegistryTest, EachHandleRegistersItsProbesAndValuesAndFiresThem) {
  const HandleCase kCases[] = {
      {true,
       {"post quan", "post unquan", "post encode", "post calc res amps rt"},
       {1, 0, 1, 0},
       {{"max pitch", 125},
        {"min pitch", 16},
        {"rate", 8000},
        {"max harmonics", 90},
        {"frame length", 180},
        {"lpc order", 10}},
       {"energy", "amplitudes", "lpc", "pv", "pitch", "resEnergy"}},
      {false,
       {"post quan", "post unquan", "pre decode", "post decode"},
       {0, 1, 1, 1},
       {{"max pitch", 125},
        {"min pitch", 16},
        {"rate", 8000},
        {"frame length", 180},
        {"lpc order", 10}},
       {"write flag", "amplitudes", "lpc", "pv", "pitch", "resEnergy"}},
  };
  for (const HandleCase& c : kCases) {
    SCOPED_TRACE(c.encoder ? "encoder" : "decoder");
    SpeechCodecHandle* h = nullptr;
    ASSERT_EQ(c.encoder ? LR24_OpenEncoder(&h) : LR24_OpenDecoder(&h), 0);
    SpeechRegistryLists* lists = h->registry->lists;
    Counter counter{c.probes, std::vector<int>(c.probes.size(), 0)};
    // One callback serves all the probes; Counter::Fire tells them apart by name.
    SpeechListNode* cb =
        AddCallback(lists, "count", Counter::Fire, nullptr, reinterpret_cast<uintptr_t>(&counter));
    for (const std::string& name : c.probes) {
      SpeechListNode* probe = FindProbe(lists, name.c_str());
      ASSERT_NE(probe, nullptr) << name;
      ASSERT_EQ(Connect(probe, cb, 0), 0);
    }
    for (const auto& [name, value] : c.constants) {
      int16_t v = 0;
      ASSERT_EQ(ReadValue(FindValue(lists, name.c_str()), &v), 0) << name;
      EXPECT_EQ(v, value) << name;
    }
    for (const std::string& name : c.others)
      EXPECT_NE(FindValue(lists, name.c_str()), nullptr) << name;
    // Each kind of handle must lack the value that only the other kind registers.
    EXPECT_EQ(FindValue(lists, c.encoder ? "write flag" : "energy"), nullptr);

    int16_t pcm[kLr24FrameSamples] = {};
    // A repeating pattern between -100 and 99, so that the encoder gets a signal rather than
    // silence.
    for (int i = 0; i < kLr24FrameSamples; ++i) pcm[i] = int16_t((i * 37) % 200 - 100);
    uint8_t ring[16] = {};
    SpeechStreamBuffer buffer{pcm, 0, ring, sizeof(ring), 0, 0, 0, 0};
    constexpr int kFrames = 3;
    for (int f = 0; f < kFrames; ++f) {
      if (c.encoder) {
        ASSERT_EQ(LR24_Encode(h, &buffer), 0);
      } else {
        // Moves the write index on by 7 bytes a frame without filling the ring, which stays zero:
        // 7, 14, then 21 % 16 = 5, so the third frame wraps round the end.
        buffer.writeIndex = uint16_t((buffer.writeIndex + 7) % sizeof(ring));
        ASSERT_EQ(LR24_Decode(h, &buffer), 0);
      }
    }
    for (size_t i = 0; i < c.probes.size(); ++i) {
      EXPECT_EQ(counter.counts[i], kFrames * c.firings_per_frame[i]) << c.probes[i];
    }
    if (!c.encoder) {
      uint8_t written = 0;
      // Has to come before the close, since the value is looked up in the handle's own registry.
      ASSERT_EQ(ReadValue(FindValue(lists, "write flag"), &written), 0);
      EXPECT_EQ(written, 1);
    }
    ASSERT_EQ(c.encoder ? LR24_CloseEncoder(&h) : LR24_CloseDecoder(&h), 0);
  }
}

}  // namespace
}  // namespace plenar
