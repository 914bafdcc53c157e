#include "player/behaviour/action_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/event_manager.h"
#include "player/behaviour/motion_controller.h"
#include "player/behaviour/test_engine.h"

namespace plenar {
namespace {

// A controller that notes its starts; its copies note theirs in the same log.
class CRecordingController : public CMotionController {
 public:
  CRecordingController(uint8_t kind, std::vector<std::string>* log) : kind_(kind), log_(log) {}
  uint8_t GetKind() const override { return kind_; }
  std::unique_ptr<CMotionController> Clone() const override {
    auto copy = std::make_unique<CRecordingController>(kind_, log_);
    copy->SetActionId(GetActionId());
    copy->copy_ = true;
    return copy;
  }
  void Start() override { log_->push_back(copy_ ? "start copy" : "start"); }

 private:
  uint8_t kind_;
  std::vector<std::string>* log_;
  bool copy_ = false;
};

// Records every handler call as "ID:VALUE" and every trace line as "ID EFFECT". A motion
// handler takes one use on the running sequence that waits for it, as a started
// controller does; the test gives the uses back.
class CRunnerEngine : public CTestEngine, public CActionTrace {
 public:
  CRunnerEngine() {
    SetActionTrace(this);
    AddEvent(kEventManual)->SetName("Go");
  }

  static void Record(CEvent* event, CEventManager* engine, const void* value, void* target) {
    auto* self = static_cast<CRunnerEngine*>(engine);
    CAction* action = self->GetRunningAction();
    std::string line = std::to_string(action->GetId());
    if (value) line += std::string(":") + static_cast<const char*>(value);
    self->runs.push_back(line);
    if (IsMotionActionType(action->GetTypeId()) && target) {
      auto* controller = static_cast<CMotionController*>(target);
      if (CRunningSequence* step = controller->GetSequenceStep()) step->AddUse();
    }
    if (action->GetTypeId() == kActionConditionalTest) {
      static_cast<CConditionalAction*>(action)->result = self->condition;
    }
  }

  void Report(const CAction& action, std::string_view effect) override {
    trace.push_back(std::to_string(action.GetId()) + " " + std::string(effect));
  }

  CMotionController* AddToMotionScheduler(std::unique_ptr<CMotionController> c) override {
    scheduled.push_back(std::move(c));
    return scheduled.back().get();
  }

  CEvent* Go() { return FindEvent("Go"); }
  // An action of the type in the event, with its links.
  CAction* Add(int32_t type_id, CEvent* event = nullptr) {
    types_.push_back(std::make_unique<CActionType>(type_id, "T", &Record));
    return (event ? event : Go())->AddAction(types_.back().get());
  }
  CAction* Step(CAction* sequence, uint8_t wait, int32_t type_id = -5) {
    CAction* step = Add(type_id, sequence->GetEvent());
    step->SetSequenceParentId(sequence->GetId());
    step->SetWait(wait);
    return step;
  }
  CAction* Motion(uint8_t kind) {
    CAction* action = Add(kActionTranslationXyz);
    static_cast<CMotionAction*>(action)->controller =
        std::make_unique<CRecordingController>(kind, &starts);
    return action;
  }
  void Fire() { PostTriggerEvent(Go(), nullptr); }
  // One frame; returns the handler calls it made.
  std::vector<std::string> Frame(uint32_t advance_ms = 17) {
    clock.Advance(advance_ms);
    runs.clear();
    FrameStep(static_cast<float>(advance_ms));
    return runs;
  }
  void ReleaseAll() {
    for (CRunningSequence* s : GetRunningSequences()) s->ReleaseUses(s->use_count);
  }

  platform::base::ManualClock clock{1000};
  std::vector<std::string> runs;
  std::vector<std::string> trace;
  std::vector<std::string> starts;
  std::vector<std::unique_ptr<CMotionController>> scheduled;
  uint8_t condition = 0;

 private:
  std::vector<std::unique_ptr<CActionType>> types_;
};

using Runs = std::vector<std::string>;

TEST(DeferredActionTest, DelaysRunOnTheFirstFrameAfterThemOnTheMultimediaClock) {
  CRunnerEngine e;
  e.StartStop(/*start=*/true);
  CAction* late = e.Add(-5);
  late->SetDelay(500);
  late->AddArgument("x", kArgumentText, true);
  e.Fire();
  EXPECT_EQ(e.Frame(0), Runs{});  // fires: deferred
  EXPECT_EQ(e.trace, Runs{std::to_string(late->GetId()) + " deferred 500"});
  e.Fire();
  EXPECT_EQ(e.Frame(267), Runs{});  // the second firing, 267 ms after the first
  EXPECT_EQ(e.GetDeferredCount(), 2u);
  EXPECT_EQ(e.Frame(232), Runs{});  // 499 ms
  EXPECT_EQ(e.Frame(1), Runs{std::to_string(late->GetId()) + ":x"});
  EXPECT_EQ(e.Frame(266), Runs{});
  EXPECT_EQ(e.Frame(1), Runs{std::to_string(late->GetId()) + ":x"});
  EXPECT_EQ(e.GetDeferredCount(), 0u);
  EXPECT_EQ(e.Frame(1000), Runs{});
}

TEST(DeferredActionTest, RemovedActionsAndWorldStopDropTheirRecords) {
  CRunnerEngine e;
  e.StartStop(/*start=*/true);
  CAction* removed = e.Add(-5);
  removed->SetDelay(100);
  CAction* stopped = e.Add(-5);
  stopped->SetDelay(100);
  e.Fire();
  e.Frame();
  EXPECT_EQ(e.GetDeferredCount(), 2u);
  e.Go()->RemoveAction(removed);
  EXPECT_EQ(e.GetDeferredCount(), 1u);
  e.StartStop(/*start=*/false);
  EXPECT_EQ(e.GetDeferredCount(), 0u);
  e.StartStop(/*start=*/true);
  EXPECT_EQ(e.Frame(1000), Runs{});
}

// Steps one (no wait), two (wait), three (no wait), four (wait); two and four are motions
// whose copies hold a use until the test releases them.
TEST(SequenceTest, StepsRunUpToEachWaitAndGoOnWhenTheMotionsEnd) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "loop" : "once");
    CRunnerEngine e;
    e.StartStop(/*start=*/true);
    CAction* sequence = e.Add(kActionSequence);
    static_cast<CSequenceAction*>(sequence)->loop = loop;
    const auto id = [](const CAction* a) { return std::to_string(a->GetId()); };
    CAction* one = e.Step(sequence, 0);
    CAction* two = e.Step(sequence, 1, kActionTranslationXyz);
    static_cast<CMotionAction*>(two)->controller =
        std::make_unique<CRecordingController>(3, &e.starts);
    CAction* three = e.Step(sequence, 0);
    CAction* four = e.Step(sequence, 1, kActionTranslationXyz);
    static_cast<CMotionAction*>(four)->controller =
        std::make_unique<CRecordingController>(3, &e.starts);
    e.Fire();
    EXPECT_EQ(e.Frame(), (Runs{id(one), id(two)}));
    EXPECT_EQ(e.starts, Runs{"start copy"});
    EXPECT_EQ(e.Frame(), Runs{});  // two's motion still runs
    e.ReleaseAll();
    EXPECT_EQ(e.Frame(), (Runs{id(three), id(four)}));
    e.ReleaseAll();
    if (loop) {
      EXPECT_EQ(e.Frame(), (Runs{id(one), id(two)}));
      EXPECT_EQ(e.GetRunningSequenceCount(), 1u);
    } else {
      EXPECT_EQ(e.Frame(), Runs{});
      EXPECT_EQ(e.GetRunningSequenceCount(), 0u);
      EXPECT_EQ(e.trace.back(), id(sequence) + " sequence end");
    }
    EXPECT_EQ(e.trace.front(), id(sequence) + " sequence start");
  }
}

TEST(SequenceTest, AWaitingStepWithoutMotionGoesOnNextFrameAndNonWaitingLoopsRunEveryFrame) {
  CRunnerEngine e;
  e.StartStop(/*start=*/true);
  CAction* waits = e.Add(kActionSequence);
  CAction* a = e.Step(waits, 1);
  CAction* b = e.Step(waits, 0);
  CAction* loops = e.Add(kActionSequence);
  static_cast<CSequenceAction*>(loops)->loop = 1;
  CAction* c = e.Step(loops, 0);
  const auto id = [](const CAction* x) { return std::to_string(x->GetId()); };
  e.Fire();
  EXPECT_EQ(e.Frame(), (Runs{id(a), id(c), id(b), id(c)}));
  EXPECT_EQ(e.Frame(), Runs{id(c)});
  EXPECT_EQ(e.GetRunningSequenceCount(), 1u);
  // World stop ends every sequence and clears the steps' references.
  e.StartStop(/*start=*/false);
  EXPECT_EQ(e.GetRunningSequenceCount(), 0u);
  EXPECT_EQ(a->GetRunningSequence(), nullptr);
}

TEST(SequenceTest, RemovingTheWaitingStepOrTheSequenceFinishesTheRunningSequence) {
  for (const bool remove_sequence : {false, true}) {
    CRunnerEngine e;
    e.StartStop(/*start=*/true);
    CAction* sequence = e.Add(kActionSequence);
    CAction* waiting = e.Step(sequence, 1, kActionTranslationXyz);
    static_cast<CMotionAction*>(waiting)->controller =
        std::make_unique<CRecordingController>(3, &e.starts);
    e.Step(sequence, 0);
    e.Fire();
    e.Frame();
    ASSERT_EQ(e.GetRunningSequenceCount(), 1u);
    e.Go()->RemoveAction(remove_sequence ? sequence : waiting);
    EXPECT_EQ(e.GetRunningSequenceCount(), 0u);
    e.ReleaseAll();
    EXPECT_EQ(e.Frame(), Runs{});
  }
}

// Kinds that run the action's own controller against kinds that run a copy per run.
TEST(MotionRunTest, OwnControllerOrACopyAddedToTheSchedulerAndStarted) {
  struct Case {
    uint8_t kind;
    bool copy;
  };
  for (const Case c : {Case{1, false}, Case{4, false}, Case{16, false}, Case{2, true},
                       Case{3, true}, Case{11, true}, Case{12, true}, Case{0, false}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    CRunnerEngine e;
    e.StartStop(/*start=*/true);
    CAction* motion = e.Motion(c.kind);
    motion->AddArgument("Box", kArgumentText, true);
    motion->AddArgument("Ball", kArgumentText, true);
    e.Fire();
    e.Frame();
    EXPECT_EQ(e.scheduled.size(), c.copy ? 1u : 0u);
    EXPECT_EQ(e.starts, c.copy ? Runs{"start copy"} : Runs{});
    // One copy serves every argument of the run.
    const std::string id = std::to_string(motion->GetId());
    EXPECT_EQ(e.runs, (Runs{id + ":Box", id + ":Ball"}));
  }
}

TEST(ConditionalTest, OnlyTheChosenBranchRunsAndTheResultIsCleared) {
  for (const uint8_t result : {0, 1}) {
    CRunnerEngine e;
    e.condition = result;
    e.StartStop(/*start=*/true);
    CAction* test = e.Add(kActionConditionalTest);
    CAction* then_member = e.Add(-5);
    then_member->SetThenParentId(test->GetId());
    CAction* else_member = e.Add(-5);
    else_member->SetElseParentId(test->GetId());
    e.Fire();
    const std::string id = std::to_string(test->GetId());
    EXPECT_EQ(e.Frame(), (Runs{id, std::to_string((result ? then_member : else_member)->GetId())}));
    EXPECT_EQ(static_cast<CConditionalAction*>(test)->result, 0);
  }
}

// A use-subject action given a clicked name keeps it across its delay, whatever becomes
// of the object meanwhile.
TEST(SubjectTest, DelayedUseSubjectActionGetsTheClickedName) {
  CRunnerEngine e;
  e.AddNode("Box")->SetPickRect(0, 0, 10, 10);
  CEvent* click = e.AddEvent(kEventLeftClickOnObject);
  CAction* action = e.Add(-5, click);
  action->SetUseSubject(1);
  action->SetDelay(10);
  e.StartStop(/*start=*/true);
  e.PostMouseDown(nullptr, 5, 5, kButtonLeft, 1);
  EXPECT_EQ(e.Frame(), Runs{});
  EXPECT_EQ(e.Frame(), Runs{std::to_string(action->GetId()) + ":Box"});
}

TEST(ScriptActionTest, GoesToTheHostWithItsDescriptorsTexts) {
  CRunnerEngine e;
  e.StartStop(/*start=*/true);
  CActionType type(kActionJavaCallback, "Java callback");
  type.SetScriptText1("Main");
  type.SetScriptText2("run");
  CAction* script = e.Go()->AddAction(&type);
  e.PostTriggerEvent(e.Go(), "arg");
  e.Frame();
  EXPECT_NE(std::find(e.calls.begin(), e.calls.end(), "host: script event Main run"),
            e.calls.end());
  EXPECT_EQ(e.trace.back(), std::to_string(script->GetId()) + R"( script "Main" "run" "arg")");
}

// Actions that name themselves as their parent, and a loop of sequences that start each
// other, end at the nesting limit instead of exhausting the stack; the lists stay bounded.
TEST(RunLimitTest, SelfReferencesAndCapsStopRunaways) {
  CRunnerEngine e;
  e.StartStop(/*start=*/true);
  CAction* test = e.Add(kActionConditionalTest);
  test->SetElseParentId(test->GetId());
  CAction* sequence = e.Add(kActionSequence);
  sequence->SetSequenceParentId(sequence->GetId());
  CAction* waiting = e.Add(-5);
  waiting->SetDelay(1e9);
  e.Fire();
  e.Frame();
  EXPECT_LE(e.runs.size(), static_cast<size_t>(CEventManager::kMaxActionDepth));
  EXPECT_LE(e.GetRunningSequenceCount(), CEventManager::kMaxRunningSequences);
  for (int i = 0; i < 5000; ++i) e.AddDeferredAction(waiting, nullptr, nullptr);
  EXPECT_EQ(e.GetDeferredCount(), CEventManager::kMaxDeferredActions);
}

// Ids read from a file repeat, so else-branches can fan out: members that repeat their
// conditional's id are not run again, and a chain of levels whose members share an id ends
// at the firing's budget of calls instead of running 4^20 handlers. Each firing has its own
// budget.
TEST(RunLimitTest, BranchFanOutEndsAtTheFiringsBudget) {
  struct Case {
    const char* name;
    int levels;          // conditionals' ids 1..levels, each level's members share the id
    int members;         // members per level
    bool repeat_own_id;  // members carry their conditional's own id
    size_t most_runs;
  };
  const size_t budget = static_cast<size_t>(CEventManager::kMaxCallsPerFiring);
  for (const Case& c : {Case{"own id repeated", 1, 64, true, 1},
                        Case{"shared ids per level", 20, 4, false, budget}}) {
    SCOPED_TRACE(c.name);
    CRunnerEngine e;
    e.StartStop(/*start=*/true);
    CAction* top = e.Add(kActionConditionalTest);
    top->SetId(1000);
    for (int level = 0; level < c.levels; ++level) {
      const int32_t parent = level == 0 ? 1000 : 1000 + level;
      for (int m = 0; m < c.members; ++m) {
        CAction* member = e.Add(kActionConditionalTest);
        member->SetId(c.repeat_own_id ? parent : 1000 + level + 1);
        member->SetElseParentId(parent);
      }
    }
    for (int firing = 0; firing < 2; ++firing) {
      e.Fire();
      const size_t runs = e.Frame().size();
      EXPECT_GE(runs, c.repeat_own_id ? size_t{1} : budget / 2) << "firing " << firing;
      EXPECT_LE(runs, c.most_runs) << "firing " << firing;
    }
  }
}

// An action that removes its own event while the event's sequence runs: the walks end,
// the records of the event's actions go.
TEST(RemovalTest, AnActionRemovingItsEventEndsItsSequenceAndDeferredActions) {
  CRunnerEngine e;
  e.StartStop(/*start=*/true);
  CActionType remover(-6, "Remove", [](CEvent* event, CEventManager* engine, const void*, void*) {
    engine->RemoveEvent(event);
  });
  CAction* sequence = e.Add(kActionSequence);
  CAction* delayed = e.Step(sequence, 0);
  delayed->SetDelay(5);
  CAction* remove = e.Go()->AddAction(&remover);
  remove->SetSequenceParentId(sequence->GetId());
  e.Step(sequence, 0);  // after the removal: never runs
  e.Fire();
  EXPECT_EQ(e.Frame(), Runs{});
  EXPECT_EQ(e.FindEvent("Go"), nullptr);
  EXPECT_EQ(e.GetDeferredCount(), 0u);
  EXPECT_EQ(e.Frame(100), Runs{});
  EXPECT_EQ(e.GetRunningSequenceCount(), 0u);
}

}  // namespace
}  // namespace plenar
