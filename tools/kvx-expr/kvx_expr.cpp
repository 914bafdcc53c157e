// kvx-expr: evaluates expressions against an object file loaded into an engine.
//
//   kvx-expr [--block N] FILE ITEM...
//
// FILE loads as kvxf-dump --engine loads it. Each ITEM prints one line, in order:
//
//   @ID     runs binding ID as the "Execute expression" action does:
//           "binding<TAB>T<TAB>VALUE" (the target afterwards), "binding<TAB>none" (no
//           expression, target or result) or "binding<TAB>missing"
//   other   an expression, parsed and evaluated: "expr<TAB>T<TAB>VALUE", "expr<TAB>none"
//           (no tokens) or "expr<TAB>error<TAB>C" (the parser's code)
//
// T is the value's type id and VALUE its text. Exit status 0 when FILE was read, else 1
// with a message on standard error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/program.h"
#include "player/engine/content_root.h"
#include "player/engine/expression.h"
#include "player/engine/expression_binding.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_layer_services.h"
#include "player/scene/number_text.h"
#include "testing/common/feed_producer.h"
#include "tools/common/usage.h"
#include "tools/kvxf-dump/engine_dump.h"

namespace {

constexpr const char* kUsage = "usage: kvx-expr [--block N] FILE ITEM...";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-expr: %s\n", message.c_str());
  return 1;
}

std::string Value(plenar::CProperty* property) {
  plenar::PropertyText text;
  property->GetCurrentText(&text);
  return std::to_string(property->type()) + "\t" + text.value_or("");
}

std::string RunBinding(plenar::CEngine& engine, std::string_view id_text) {
  const std::string id_string(id_text);
  plenar::CExpressionBinding* binding =
      engine.GetExpressions()
          ? engine.GetExpressions()->FindById(plenar::ParseInt(id_string.c_str()))
          : nullptr;
  if (!binding) return "binding\tmissing";
  plenar::CExpression* expression = binding->GetExpression();
  if (!expression || !expression->GetTarget() || !binding->Execute()) return "binding\tnone";
  return "binding\t" + Value(expression->GetTarget());
}

std::string RunExpression(plenar::CEngine& engine, const char* text) {
  int error = 0;
  std::unique_ptr<plenar::CExpression> expression = plenar::ExpressionParser(&engine, text, &error);
  if (!expression) return "expr\terror\t" + std::to_string(error);
  std::unique_ptr<plenar::CProperty> result = plenar::ExpressionEvaluator(expression.get());
  if (!result) return "expr\tnone";
  return "expr\t" + Value(result.get());
}

int Main(int argc, char** argv) {
  long block = 512;
  int first = 1;
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  if (argc > 2 && std::string_view(argv[1]) == "--block") {
    char* end = nullptr;
    block = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || block < 1 || block > (1L << 24)) return Fail("--block wants 1 to 16777216");
    first = 3;
  }
  if (first < argc && argv[first][0] == '-')
    return plenar::tools::UsageError("kvx-expr", std::string("unknown option ") + argv[first], kUsage);
  if (first >= argc) return Fail(kUsage);
  const char* path = argv[first];
  std::vector<uint8_t> file;
  if (std::string why; !platform::base::ReadInputBytes(path, &file, &why)) return Fail(why);

  plenar::InstallRenderLayerServices();
  plenar::CHeadlessEngine engine;
  if (!plenar::tools::LoadEngineFile(engine, file, static_cast<size_t>(block)))
    return Fail("out of memory");
  if (const int load_status = engine.GetContentRoot()->GetLoadStatus();
      !plenar::tools::LoadSucceeded(load_status))
    return Fail(std::string(path) + ": " + plenar::tools::DescribeLoadStatus(load_status));
  for (int i = first + 1; i < argc; ++i) {
    const std::string_view item = argv[i];
    engine.LockViewer();
    const std::string line =
        item.starts_with("@") ? RunBinding(engine, item.substr(1)) : RunExpression(engine, argv[i]);
    engine.UnlockViewer();
    std::printf("%s\n", line.c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : Fail("cannot write standard output");
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("kvx-expr", argc, argv, Main); }
