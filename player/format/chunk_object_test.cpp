/*
 * Checks how chunk objects link into trees, notify handlers and listeners, and load from chunk
 * streams. Test objects write each message they handle into a shared log, so a test can compare
 * the exact order of delivery. Adding an object already sends kMsgAttached, which is why tests
 * clear the log between building a tree and the step they examine. Objects made with new belong to
 * the tree they are added to; a test deletes one itself only after detaching it or swapping it
 * out. The loading tests build bytes, wrap them in a ChunkInput and peek the tag before calling
 * Load or LoadWithHeader.
 */
#include "player/format/chunk_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/memory_stream.h"
#include "player/format/object_file_test_util.h"
#include "player/format/placeholder_object.h"
#include "testing/common/object_file_builder.h"

namespace plenar {
namespace {

using tools::Bytes;

// The array reference takes exactly four characters and the closing null, so a tag literal of
// another length does not compile.
constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

using Log = std::vector<std::string>;

// Logs "name id sender" for every message it handles.
class TestObject : public CChunkObject {
 public:
  // The chain lists the class path from the top down, for example NODE, MESH, MMES. A null log
  // makes the object silent, for tests that look only at the links or at another object's log.
  TestObject(std::string name, Log* log, std::initializer_list<uint32_t> chain = {T("TOBJ")})
      : name_(std::move(name)), log_(log) {
    // Each call goes one level below the class reached so far, so the order of the tags matters:
    // the last one becomes the object's tag and the earlier ones are the kinds it derives from.
    for (uint32_t tag : chain) SetTag(tag);
  }
  int HandleMessage(int id, MessageArg, MessageArg b, CChunkObject* sender) override {
    if (log_) log_->push_back(name_ + " " + std::to_string(id) + " " + NameOf(sender));
    // Kept apart from the log because b may be an object pointer, whose value differs from run to
    // run. Only the latest message's argument survives.
    last_b_ = b;
    return 0;
  }
  // Null and objects of other classes both fail the cast and give "?", so a sender that is not a
  // TestObject still makes a readable log entry.
  static std::string NameOf(const CChunkObject* object) {
    const auto* test = dynamic_cast<const TestObject*>(object);
    return test ? test->name_ : "?";
  }
  MessageArg last_b_ = 0;

 private:
  std::string name_;
  Log* log_;
};

// Records the ReadData calls of the default Read; consumes what it is offered when asked.
class FeedRecorder : public CChunkObject {
 public:
  explicit FeedRecorder(bool consume) : consume_(consume) {}
  bool ReadData(CChunkStream& reader, size_t available, size_t received, bool last) override {
    // Recorded before anything is consumed, so available shows what earlier calls left unread plus
    // the new portion.
    calls.push_back({available, received, last});
    if (consume_) {
      std::vector<uint8_t> bytes(available);
      reader.ReadBytes(bytes.data(), available);
    }
    return true;
  }
  struct Call {
    size_t available, received;
    bool last;
    // Lets EXPECT_EQ compare whole vectors of calls.
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;

 private:
  bool consume_;
};

// Follows sibling links only, so it serves a child list and an attachment list alike; a null start
// gives an empty vector.
std::vector<std::string> Names(const CChunkObject* first) {
  std::vector<std::string> names;
  for (const CChunkObject* o = first; o; o = o->GetNextSibling()) {
    names.push_back(TestObject::NameOf(o));
  }
  return names;
}

TEST(ChunkObjectTest, AddingAChainAnnouncesEverySubtreeDepthFirst) {
  Log log;
  TestObject listener("L", &log);
  CContentBase base;
  auto* a = new TestObject("a", &log);
  auto* a1 = new TestObject("a1", &log);
  a1->AddChild(new TestObject("a11", &log));
  a->AddChild(a1);
  a->AddAttachment(new TestObject("a_att", &log));
  auto* b = new TestObject("b", &log);
  // Chained while both are still loose, so that the single AddChild below takes a and b together.
  a->SetNextSibling(b);
  log.clear();
  // The listener is in no tree and has no owner, so it is registered at the base directly instead
  // of through Subscribe.
  ASSERT_TRUE(base.AddListener(kMsgAttached, T("TOBJ"), &listener));

  base.AddChild(a);

  // Attachments get their owner but no message of their own.
  EXPECT_EQ(log, (Log{"a 1006 a", "L 1006 a", "a1 1006 a1", "L 1006 a1", "a11 1006 a11",
                      "L 1006 a11", "b 1006 b", "L 1006 b"}));
  EXPECT_EQ(a->GetFirstAttachment()->GetOwner(), &base);
  EXPECT_EQ(a1->GetFirstChild()->GetOwner(), &base);
  EXPECT_EQ(b->GetParent(), &base);
  EXPECT_EQ(Names(base.GetFirstChild()), (std::vector<std::string>{"a", "b"}));
}

TEST(ChunkObjectTest, InsertChildPlacesTheChainBeforeTheIndex) {
  struct Case {
    int index;
    std::vector<std::string> order;
  };
  // With p and q in place, index 1 puts x and y before q. Index 2 equals the list's length and 9
  // lies past it; both append.
  const Case kCases[] = {
      {0, {"x", "y", "p", "q"}},
      {1, {"p", "x", "y", "q"}},
      {2, {"p", "q", "x", "y"}},
      {9, {"p", "q", "x", "y"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    TestObject parent("parent", nullptr);
    parent.AddChild(new TestObject("p", nullptr));
    parent.AddChild(new TestObject("q", nullptr));
    auto* x = new TestObject("x", nullptr);
    auto* y = new TestObject("y", nullptr);
    x->SetNextSibling(y);
    parent.InsertChild(x, c.index);
    EXPECT_EQ(Names(parent.GetFirstChild()), c.order);
    // Checks the second object of the chain, since a parent set only on the chain's head would
    // leave the order above correct.
    EXPECT_EQ(y->GetParent(), &parent);
  }
}

TEST(ChunkObjectTest, DetachAnnouncesAndUnlinks) {
  Log log;
  TestObject listener("L", &log);
  CContentBase base;
  auto* a = new TestObject("a", &log);
  auto* b = new TestObject("b", &log);
  auto* c = new TestObject("c", &log);
  base.AddChild(a);
  base.AddAttachment(b);
  base.AddAttachment(c);
  base.AddListener(kMsgDetached, T("TOBJ"), &listener);
  // Message id 0 matches every message, so b is also a listener for its own detaching. Its record
  // is newer than the listener's and is served first.
  b->Subscribe(0, T("TOBJ"));
  log.clear();

  ASSERT_TRUE(b->Detach());
  // Announced before its own records go, so b hears of itself too.
  EXPECT_EQ(log, (Log{"b 1007 b", "L 1007 b"}));
  EXPECT_EQ(listener.last_b_, reinterpret_cast<MessageArg>(b));
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(b->GetNextSibling(), nullptr);
  // Detaching clears the parent and the sibling link but keeps the owner.
  EXPECT_EQ(b->GetOwner(), &base);
  EXPECT_EQ(Names(base.GetFirstAttachment()), (std::vector<std::string>{"c"}));
  // The detached object's own records went with it.
  log.clear();
  // The record b held (id 0, TOBJ) would match this notice about a, while the other listener waits
  // only for kMsgDetached. An empty log therefore shows that b's record is gone.
  base.NotifyListeners(a, kMsgChanged, 0, 0);
  EXPECT_EQ(log, Log{});
  // Detaching an object that has no parent is harmless and still returns true. The object belongs
  // to the test by now, hence the delete.
  EXPECT_TRUE(b->Detach());
  delete b;
}

TEST(ChunkObjectTest, NextInTreeWalksChildrenAndTheRootsFollowingSiblings) {
  CContentBase base;
  auto* r = new TestObject("r", nullptr);
  auto* s = new TestObject("s", nullptr);
  auto* c1 = new TestObject("c1", nullptr);
  auto* c11 = new TestObject("c11", nullptr);
  auto* c12 = new TestObject("c12", nullptr);
  auto* c2 = new TestObject("c2", nullptr);
  base.AddChild(r);
  base.AddChild(s);
  r->AddChild(c1);
  r->AddChild(c2);
  c1->AddChild(c11);
  c1->AddChild(c12);
  r->AddAttachment(new TestObject("attachment", nullptr));

  std::vector<std::string> walk;
  // With r as both start and root, the walk goes on from c2 to r's own sibling s, and it passes
  // over the attachment.
  for (const CChunkObject* o = r; o; o = o->NextInTree(r)) walk.push_back(TestObject::NameOf(o));
  EXPECT_EQ(walk, (std::vector<std::string>{"r", "c1", "c11", "c12", "c2", "s"}));
  // From the last object of a subtree: the next sibling of the nearest ancestor that has
  // one, but not past the root's parent.
  EXPECT_EQ(c12->NextInTree(c1), c2);
  // c2 has no child and no later sibling, and its parent r is also the parent of the root c1, so
  // the walk ends. In the last check c12 would likewise climb to c1, the parent of c11.
  EXPECT_EQ(c2->NextInTree(c1), nullptr);
  EXPECT_EQ(c11->NextInTree(c11), c12);
  EXPECT_EQ(c12->NextInTree(c11), nullptr);
}

TEST(ChunkObjectTest, KindSearchesAndBroadcastOrder) {
  Log log;
  TestObject root("root", &log);
  auto* a = new TestObject("a", &log, {T("NODE")});
  // Its own tag is MMES, yet the search for MESH must find it because MESH is on its class path.
  // The search from b then passes over c, a TXTR, to reach d.
  auto* b = new TestObject("b", &log, {T("NODE"), T("MESH"), T("MMES")});
  auto* c = new TestObject("c", &log, {T("TXTR")});
  auto* d = new TestObject("d", &log, {T("NODE"), T("MESH")});
  root.AddChild(a);
  root.AddChild(b);
  root.AddChild(c);
  root.AddChild(d);
  a->AddAttachment(new TestObject("a_att", &log));
  a->AddChild(new TestObject("a_child", &log));
  EXPECT_EQ(root.FirstChildOfKind(T("MESH")), b);
  EXPECT_EQ(b->NextSiblingOfKind(T("MESH")), d);
  EXPECT_EQ(d->NextSiblingOfKind(T("MESH")), nullptr);
  EXPECT_EQ(root.FirstChildOfKind(T("CMRA")), nullptr);

  log.clear();
  // The attachment of a comes before its child, and a's whole subtree before b. The sender c is
  // only passed along; it gets the message at its own place in the order.
  BroadcastMessage(&root, kMsgBeforeViewDraw, 0, 0, c);
  EXPECT_EQ(log, (Log{"root 1003 c", "a 1003 c", "a_att 1003 c", "a_child 1003 c", "b 1003 c",
                      "c 1003 c", "d 1003 c"}));
  // The root has no owner, so there is no whole tree to broadcast to.
  EXPECT_FALSE(root.BroadcastAll(kMsgChanged, 0, 0));
}

TEST(ChunkObjectTest, ListenersMatchIdAndKind) {
  Log log;
  TestObject every("every", &log);
  TestObject nodes("nodes", &log);
  TestObject cameras("cameras", &log);
  CContentBase base;
  auto* mesh_node = new TestObject("mmes", nullptr, {T("NODE"), T("MESH"), T("MMES")});
  base.AddChild(mesh_node);
  // The tag MMES and the tag NODE below both match the mesh node, one as its own class and one as
  // an ancestor. CMRA is not on its path, so that listener stays silent.
  base.AddListener(0, T("MMES"), &every);
  base.AddListener(kMsgLoaded, T("NODE"), &nodes);
  base.AddListener(kMsgLoaded, T("CMRA"), &cameras);

  // Both matching records are served, the later one first: nodes, then every. The second notice
  // has another id and reaches only the record with id 0.
  mesh_node->NotifySubscribers(kMsgLoaded, 0, 0);
  mesh_node->NotifySubscribers(kMsgContentChanged, 0, 0);
  EXPECT_EQ(log, (Log{"nodes 1000 mmes", "every 1000 mmes", "every 1002 mmes"}));

  base.RemoveListeners(&every);
  log.clear();
  mesh_node->NotifySubscribers(kMsgContentChanged, 0, 0);
  EXPECT_EQ(log, Log{});
}

// Records of several (id, tag) pairs are served newest first across the pairs; a handler
// that removes another listener's records keeps them from being served, and records it
// adds wait for the next notice.
TEST(ChunkObjectTest, ListenersAreServedNewestFirstWhileHandlersChangeRecords) {
  Log log;
  CContentBase base;
  auto* sender = new TestObject("sender", nullptr);
  base.AddChild(sender);
  TestObject first("first", &log), second("second", &log), late("late", &log);
  struct Changer : TestObject {
    using TestObject::TestObject;
    int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* from) override {
      TestObject::HandleMessage(id, a, b, from);
      // Runs in the middle of serving a notice, so the owner's records change while it is going
      // through them.
      GetOwner()->RemoveListeners(victim);
      if (added) GetOwner()->AddListener(0, T("TOBJ"), added);
      return 0;
    }
    CChunkObject* victim = nullptr;
    CChunkObject* added = nullptr;
  };
  auto* changer = new Changer("changer", &log);
  // Adding the changer gives it the owner its handler calls, and also sends it kMsgAttached. The
  // handler thus runs once here, before victim and added are set.
  base.AddChild(changer);
  changer->victim = &first;
  changer->added = &late;
  base.AddListener(kMsgChanged, T("TOBJ"), &first);
  base.AddListener(0, T("TOBJ"), &second);
  base.AddListener(kMsgChanged, T("TOBJ"), changer);
  log.clear();

  // The changer holds the newest record and runs first: it drops the record of first before its
  // turn and adds one for late. Then second is served, and late has to wait.
  sender->NotifySubscribers(kMsgChanged, 0, 0);
  EXPECT_EQ(log, (Log{"changer 1001 sender", "second 1001 sender"}));
  log.clear();
  // Stops the handler from adding another record for late. In the next notice late is served
  // first, as its record is now the newest.
  changer->added = nullptr;
  sender->NotifySubscribers(kMsgChanged, 0, 0);
  EXPECT_EQ(log, (Log{"late 1001 sender", "changer 1001 sender", "second 1001 sender"}));
}

// Many listeners of one kind (as materials wait for bitmaps) cost nothing to notices about
// other kinds, and each listener's removal costs its own records: merging and dropping
// thousands of objects stays linear.
TEST(ChunkObjectTest, ListenerWorkIsBoundedByTheRecordsServed) {
  constexpr int kListeners = 4000;
  constexpr int kNotices = 4000;
  CContentBase base;
  std::vector<TestObject*> listeners;
  for (int i = 0; i < kListeners; ++i) {
    auto* listener = new TestObject("l", nullptr, {T("MATN")});
    base.AddChild(listener);
    // Four ids for one tag make four (id, tag) pairs with 4000 records each, 16000 in all, none of
    // which concerns a NODE.
    for (int id : {kMsgLoaded, kMsgAttached, kMsgContentChanged, kMsgDetached})
      listener->Subscribe(id, T("TXTR"));
    listeners.push_back(listener);
  }
  Log log;
  TestObject watcher("watcher", &log);
  base.AddListener(kMsgLoaded, T("NODE"), &watcher);
  auto* node = new TestObject("node", nullptr, {T("NODE")});
  base.AddChild(node);

  // The counter also covers the work of the setup, so the test measures differences.
  const uint64_t before = base.GetListenerWork();
  for (int i = 0; i < kNotices; ++i) node->NotifySubscribers(kMsgLoaded, 0, 0);
  EXPECT_EQ(log.size(), size_t{kNotices});
  // The four pairs for TXTR and the watcher's pair for NODE.
  const uint64_t groups = 5;
  // Allows each notice one step per pair and one for the record served: 4000 * 6 = 24000. Going
  // through all records at every notice would take about 64 million steps.
  EXPECT_LE(base.GetListenerWork() - before, kNotices * (groups + 1));

  const uint64_t before_removal = base.GetListenerWork();
  for (TestObject* listener : listeners) {
    listener->Detach();
    delete listener;
  }
  // Allows each listener its four records and one step per pair for the notice of its detaching:
  // 16000 + 20000 = 36000 in all.
  EXPECT_LE(base.GetListenerWork() - before_removal,
            uint64_t{kListeners} * 4 + kListeners * groups);
}

TEST(ChunkObjectTest, DestroyedObjectsLeaveNoListenerRecords) {
  Log log;
  CContentBase base;
  auto* sender = new TestObject("sender", nullptr);
  auto* listener = new TestObject("listener", &log);
  base.AddChild(sender);
  base.AddChild(listener);
  listener->Subscribe(0, T("TOBJ"));
  listener->Detach();
  delete listener;
  log.clear();
  // Record id 0 for TOBJ would match this notice, so a record left behind would call into the
  // deleted listener.
  sender->NotifySubscribers(kMsgChanged, 0, 0);
  EXPECT_EQ(log, Log{});
}

TEST(ChunkObjectTest, TagSerialsCountPerTag) {
  CContentBase base;
  auto* a = new TestObject("a", nullptr, {T("NODE")});
  auto* b = new TestObject("b", nullptr, {T("NODE")});
  auto* c = new TestObject("c", nullptr, {T("TXTR")});
  base.AddChild(a);
  base.AddChild(b);
  base.AddChild(c);
  // The two NODE objects share one count, giving 0, 1 and later 2, while the TXTR object in
  // between starts at 0 and does not disturb it.
  EXPECT_EQ(a->NextTagSerial(), 0);
  EXPECT_EQ(b->NextTagSerial(), 1);
  EXPECT_EQ(c->NextTagSerial(), 0);
  EXPECT_EQ(a->NextTagSerial(), 2);
  TestObject loose("loose", nullptr);
  EXPECT_EQ(loose.NextTagSerial(), 0);
}

TEST(ChunkObjectTest, SwapExchangesPlacesAndSubtrees) {
  Log log;
  CContentBase base;
  auto* x = new TestObject("x", &log);
  auto* y = new TestObject("y", &log);
  auto* z = new TestObject("z", &log);
  auto* w = new TestObject("w", &log);
  auto* x1 = new TestObject("x1", &log);
  base.AddChild(x);
  base.AddChild(y);
  base.AddChild(z);
  base.AddAttachment(w);
  x->AddChild(x1);

  // x contains x1, and exchanging them would place x below itself.
  EXPECT_FALSE(x->SwapWith(*x1));
  log.clear();
  // Children belong to the place, not to the object: y takes over x1 along with x's position. The
  // log shows the walk over the first place with its subtree, then the second.
  ASSERT_TRUE(x->SwapWith(*y));
  EXPECT_EQ(Names(base.GetFirstChild()), (std::vector<std::string>{"y", "x", "z"}));
  EXPECT_EQ(y->GetFirstChild(), x1);
  EXPECT_EQ(x1->GetParent(), y);
  EXPECT_EQ(x->GetFirstChild(), nullptr);
  EXPECT_EQ(log, (Log{"y 1006 y", "x1 1006 x1", "x 1006 x"}));
  ASSERT_TRUE(x->SwapWith(*y));
  EXPECT_EQ(Names(base.GetFirstChild()), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(x->GetFirstChild(), x1);
  // Swaps once more, so the checks below start from the order y, x, z with x1 under y.
  ASSERT_TRUE(x->SwapWith(*y));

  // An attachment changes places with a child, so both list membership and position must cross
  // over. IsAttachment then follows the new place.
  ASSERT_TRUE(w->SwapWith(*z));
  EXPECT_EQ(Names(base.GetFirstChild()), (std::vector<std::string>{"y", "x", "w"}));
  EXPECT_EQ(Names(base.GetFirstAttachment()), (std::vector<std::string>{"z"}));
  EXPECT_TRUE(z->IsAttachment());
  EXPECT_FALSE(w->IsAttachment());

  // A loose object takes the place of one in the tree.
  auto* loose = new TestObject("loose", &log);
  ASSERT_TRUE(loose->SwapWith(*x));
  EXPECT_EQ(Names(base.GetFirstChild()), (std::vector<std::string>{"y", "loose", "w"}));
  EXPECT_EQ(x->GetParent(), nullptr);
  EXPECT_EQ(x->GetNextSibling(), nullptr);
  EXPECT_EQ(loose->GetOwner(), &base);
  // The exchange includes the owner: x takes the loose object's null owner and is left outside the
  // tree for the test to delete.
  EXPECT_EQ(x->GetOwner(), nullptr);
  delete x;
  // Appending after the swaps finds the right end.
  base.AddChild(new TestObject("end", nullptr));
  // The last child w got there by a swap. An end of list still pointing at z, now an attachment,
  // would put the new object in the wrong place.
  EXPECT_EQ(Names(base.GetFirstChild()), (std::vector<std::string>{"y", "loose", "w", "end"}));
}

class Auxiliary : public CChunkAuxiliary {
 public:
  explicit Auxiliary(int* released) : released_(released) {}
  // Only counts, because the object lives on the test's stack and must not delete itself.
  void Release() override { ++*released_; }

 private:
  int* released_;
};

TEST(ChunkObjectTest, DestructionReleasesTheAuxiliaryObject) {
  int released = 0;
  Auxiliary auxiliary(&released);
  {
    TestObject object("o", nullptr);
    // The inner scope ends the object's life before the auxiliary's, so the release reaches a live
    // object and can be checked afterwards.
    object.SetAuxiliary(&auxiliary);
  }
  EXPECT_EQ(released, 1);
}

// A chunk with a payload of n bytes in a stream of the given version.
struct ChunkInput {
  ChunkInput(const Bytes& bytes, uint32_t version) {
    memory.Write(bytes.data(), bytes.size());
    top = CChunkStream::InitOverMemory(memory, false);
    // Must be set before loading, since the version decides whether Load expects the two lists
    // after the chunk.
    top->set_version(version);
  }
  CMemoryStream memory;
  // Declared after the memory it reads from, so it is destroyed first.
  std::unique_ptr<CChunkStream> top;
};

TEST(ChunkObjectTest, DefaultReadFeedsReadDataInPortions) {
  struct Case {
    const char* name;
    bool consume;
    std::vector<FeedRecorder::Call> calls;
  };
  // The 1200 bytes arrive as 500 + 500 + 200. A consumer sees only the new bytes each time;
  // without consuming, the unread bytes grow from 500 to 1000 to 1200. Both get the closing call
  // with last set, which brings no new data.
  const Case kCases[] = {
      {"consuming",
       true,
       {{500, 500, false}, {500, 1000, false}, {200, 1200, false}, {0, 1200, true}}},
      {"declining",
       false,
       {{500, 500, false}, {1000, 1000, false}, {1200, 1200, false}, {1200, 1200, true}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkInput input(tools::Chunk(T("TEST"), Bytes(1200, 9)), kVersion0300);
    FeedRecorder object(c.consume);
    // Load expects the stream to stand at a tag that has been peeked.
    input.top->PeekTag();
    EXPECT_TRUE(object.Load(*input.top));
    EXPECT_EQ(object.calls, c.calls);
  }
}

TEST(ChunkObjectTest, LoadReadsTheListsOf0200Objects) {
  testing::RegisterClassesOnce();
  Log log;
  const Bytes child = tools::ListObject0200(T("NODE"), Bytes{1}, {}, {});
  // The unknown object carries a NODE in both of its lists. If skipping it missed a list block,
  // those nested nodes would be read as part of the outer list.
  const Bytes unknown = tools::ListObject0200(T("QQQQ"), Bytes{2}, child, child);
  const Bytes attachment = tools::ListObject0200(T("DMMY"), Bytes{3}, {}, {});
  const Bytes unknown_attachment = tools::ListObject0200(T("QQQA"), Bytes{4}, child, {});
  const Bytes file =
      tools::ListObject0200(T("TEST"), Bytes{0}, tools::Cat({unknown_attachment, attachment}),
                            tools::Cat({child, unknown, child}));
  ChunkInput input(tools::Cat({file, tools::Chunk(T("NEXT"), {})}), kVersion0200);
  CContentBase base;
  auto* object = new TestObject("t", &log);
  base.AddChild(object);
  log.clear();
  input.top->PeekTag();

  EXPECT_TRUE(object->Load(*input.top));

  // The attachments' notice comes before the children's because their list is stored first. The
  // loaded NODE and DMMY objects do not write to this log.
  EXPECT_EQ(log, (Log{"t 1000 t", "t 1009 t", "t 1008 t"}));
  ASSERT_NE(object->GetFirstAttachment(), nullptr);
  EXPECT_EQ(object->GetFirstAttachment()->GetTag(), T("DMMY"));
  EXPECT_EQ(object->GetFirstAttachment()->GetNextSibling(), nullptr);
  int children = 0;
  for (const CChunkObject* o = object->GetFirstChild(); o; o = o->GetNextSibling()) {
    EXPECT_EQ(o->GetTag(), T("NODE"));
    // A number is taken for a child while reading, but the child itself keeps none.
    EXPECT_EQ(o->GetIndex(), -1);
    ++children;
  }
  EXPECT_EQ(children, 2);
  // The list's objects took index numbers from the owner: children only, one each.
  EXPECT_EQ(base.TakeNextIndex(), 4);
  // Finding the following chunk shows that the load consumed both lists completely, skipped
  // objects included.
  EXPECT_EQ(input.top->PeekTag(), T("NEXT"));
}

TEST(ChunkObjectTest, UnregisteredChildrenOfLaterVersionsSkipOneChunk) {
  testing::RegisterClassesOnce();
  // In this version no list blocks follow a chunk. A skip that expected them after QQQQ would
  // swallow the NODE behind it.
  const Bytes list = tools::Cat({tools::Chunk(T("QQQQ"), Bytes{1, 2}), tools::Chunk(T("NODE"), {}),
                                 tools::Chunk(T("CI24"), {}), tools::EndChunk()});
  ChunkInput input(list, kVersion0951);
  TestObject parent("p", nullptr);
  parent.ReadChildren(*input.top);
  ASSERT_NE(parent.GetFirstChild(), nullptr);
  EXPECT_EQ(parent.GetFirstChild()->GetTag(), T("NODE"));
  ASSERT_NE(parent.GetFirstChild()->GetNextSibling(), nullptr);
  EXPECT_EQ(parent.GetFirstChild()->GetNextSibling()->GetTag(), T("CI24"));
}

TEST(ChunkObjectTest, ListsPastTheDepthLimitAreNotRead) {
  testing::RegisterClassesOnce();
  TestObject root("root", nullptr);
  CChunkObject* deepest = &root;
  // Puts the last object exactly 256 levels below the root, the first depth at which a list is
  // refused.
  for (int i = 0; i < CChunkObject::kMaxTreeDepth; ++i) {
    auto* next = new TestObject("n", nullptr);
    deepest->AddChild(next);
    deepest = next;
  }
  ChunkInput input(tools::Cat({tools::Chunk(T("NODE"), {}), tools::EndChunk()}), kVersion0951);
  // The refusal still returns true and leaves the list unread in the stream, so the next call can
  // read the same list one level higher.
  EXPECT_TRUE(deepest->ReadChildren(*input.top));
  EXPECT_EQ(deepest->GetFirstChild(), nullptr);
  EXPECT_TRUE(deepest->GetParent()->ReadChildren(*input.top));
  // At depth 255 reading is still allowed, and the new NODE lands behind the existing child.
  EXPECT_NE(deepest->GetNextSibling(), nullptr);
}

TEST(ChunkObjectTest, LoadWithHeaderNeedsAnOwnerThatKnowsTheParent) {
  TestObject loose("loose", nullptr);
  ChunkInput input(tools::TopLevelObject(T("TEST"), 0, Bytes{1}), kVersion0951);
  input.top->PeekTag();
  // Without an owner there is nothing to look up the parent index in, so attaching fails before
  // the payload is read.
  EXPECT_FALSE(loose.LoadWithHeader(*input.top));
  // The failed load has still moved past its chunk; otherwise the peek would give TEST again.
  EXPECT_EQ(input.top->PeekTag(), kTagEnd);
}

}  // namespace
}  // namespace plenar
