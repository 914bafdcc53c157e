// Expressions: one evaluation of "a*b/c+d-e" over float properties and of a vector sum,
// beside muparser on the same arithmetic (parsed once, evaluated in the loop); and the
// time to merge a world of N mesh nodes into an engine that holds N mesh nodes of the
// same names (every name collides), N = 1 000 and 10 000.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/expression.h"
#include "player/engine/headless_engine.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace {

using namespace plenar;

// An engine with objects A (float properties a to e) and B.
std::unique_ptr<CHeadlessEngine> ExpressionEngine() {
  auto engine = std::make_unique<CHeadlessEngine>();
  const float values[5] = {3.0f, 5.0f, 2.0f, 10.0f, 1.5f};
  for (const char* name : {"A", "B"}) {
    auto* o = new CTransformObject(engine.get());
    o->SetName(name);
    const float t = name[0] == 'A' ? 1.0f : 4.0f;
    o->FindProperty("Translation")->SetCurrentVector({t, t + 1.0f, t + 2.0f});
    for (int i = 0; i < 5; ++i) {
      auto p = std::make_unique<CProperty>(kPropertyFloat);
      const char property_name[2] = {static_cast<char>('a' + i), '\0'};
      p->SetName(property_name);
      p->SetFloat(values[i]);
      o->AddProperty(std::move(p));
    }
    o->AddChild(engine->GetRootNode());
  }
  return engine;
}

// Evaluates text in the loop as an action does, into the result the expression keeps; the
// result's text must be `expected`, also from a new property per evaluation (checked once,
// outside the timed loop, so the figure is known to time a real evaluation).
void Evaluate(benchmark::State& state, const char* text, const char* expected, bool new_property) {
  auto engine = ExpressionEngine();
  int error = 0;
  std::unique_ptr<CExpression> expression = ExpressionParser(engine.get(), text, &error);
  if (!expression) std::abort();
  if (new_property) {
    for (auto _ : state) benchmark::DoNotOptimize(ExpressionEvaluator(expression.get()));
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(expression->Evaluate());
  }
  state.SetItemsProcessed(state.iterations());
  const std::unique_ptr<CProperty> fresh = ExpressionEvaluator(expression.get());
  for (CProperty* result : {expression->Evaluate(), fresh.get()}) {
    PropertyText value;
    if (!result || !result->GetCurrentText(&value) || value.value_or("") != expected) {
      state.SkipWithError(("wrong result: " + value.value_or("none")).c_str());
    }
  }
}

void BM_Expression_Ours_Arithmetic(benchmark::State& state) {
  // 3 x (5 / 2) + (10 - 1.5): "/" before "*", "-" before "+".
  Evaluate(state, "A.a*A.b/A.c+A.d-A.e", "16.000000", false);
}
BENCHMARK(BM_Expression_Ours_Arithmetic);

// The same, each result a new property that the caller deletes.
void BM_Expression_Ours_ArithmeticNewProperty(benchmark::State& state) {
  Evaluate(state, "A.a*A.b/A.c+A.d-A.e", "16.000000", true);
}
BENCHMARK(BM_Expression_Ours_ArithmeticNewProperty);

void BM_Expression_Ours_VectorSum(benchmark::State& state) {
  Evaluate(state, "A.Translation+B.Translation", "5.0000,7.0000,9.0000", false);
}
BENCHMARK(BM_Expression_Ours_VectorSum);

void BM_Expression_Muparser_Arithmetic(benchmark::State& state) {
  double a = 3, b = 5, c = 2, d = 10, e = 1.5;
  mu::Parser parser;
  parser.DefineVar("a", &a);
  parser.DefineVar("b", &b);
  parser.DefineVar("c", &c);
  parser.DefineVar("d", &d);
  parser.DefineVar("e", &e);
  parser.SetExpr("a*b/c+d-e");
  for (auto _ : state) benchmark::DoNotOptimize(parser.Eval());
  state.SetItemsProcessed(state.iterations());
  if (parser.Eval() != 16.0) state.SkipWithError("wrong result");
}
BENCHMARK(BM_Expression_Muparser_Arithmetic);

std::vector<uint8_t> Meshes(int count) {
  std::string text =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object \"OBJ \" { str \"scene\" }\n";
  for (int i = 0; i < count; ++i) {
    text += "object MMES parent 2 { meshnode \"m" + std::to_string(i) + "\" " +
            std::to_string(10 + i) + " at " + std::to_string(i % 100) + " " +
            std::to_string(i / 100) + " 0 { vertex 0 0 0 1 0 0 0 1 0; polygon 0 0 1 2 } }\n";
  }
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  if (!tools::PackObjectFile(text, &file, &error)) std::abort();
  return file;
}

// range(0) mesh nodes in the engine and in the world.
void BM_MergeWorld(benchmark::State& state) {
  const std::vector<uint8_t> file = Meshes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<CHeadlessEngine>();
    engine->CreateView(1, false, 7);
    engine->BeginLoad(0);
    tools::LoadObjectFile(*engine->GetContentRoot(), file, 1 << 16);
    engine->EndLoad(true);
    auto loader = std::make_unique<CLoaderEngine>();
    loader->BeginLoad(0);
    tools::LoadObjectFile(*loader->GetContentRoot(), file, 1 << 16);
    loader->EndLoad(false);
    CWorld* world = engine->GetWorldLoader()->NewWorld();
    auto lists = std::make_unique<CWorldNameLists>();
    state.ResumeTiming();
    engine->LockViewer();
    engine->GetWorldLoader()->BuildWorld(loader.get(), world, lists.get(), nullptr, true);
    engine->UnlockViewer();
    state.PauseTiming();
    world->GetInstances().Append(lists.release());
    loader.reset();
    engine.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MergeWorld)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
