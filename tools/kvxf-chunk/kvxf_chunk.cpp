// kvxf-chunk: codes standard input to standard output with one chunk-compression method.
//
//   kvxf-chunk encode --method 1|2|3
//   kvxf-chunk decode --method 1|2|3
//
// encode writes the bytes that follow a chunk's method byte; for method 3 that is the
// escape-run coding alone, so a stored method-3 payload is
// `encode --method 3 | encode --method 1`. decode reads a payload as a chunk stream reads
// it (method 3 on top of method 1). Exit status 0 on success, 1 with a message on
// standard error on bad arguments, damaged input, or input that decodes to more than a
// load of its bytes may hold (64 MiB and 64 bytes a coded byte).
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/program.h"
#include "player/format/chunk_stream.h"
#include "player/format/codecs/escape_run_chunk_codec.h"
#include "player/format/codecs/run_chunk_codec.h"
#include "player/format/memory_stream.h"
#include "testing/common/chunk_seeds.h"
#include "tools/common/decoder_input.h"
#include "testing/common/lz_chunk_encoder.h"
#include "tools/common/usage.h"

namespace {

using namespace plenar;

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvxf-chunk: %s\n", message.c_str());
  return 1;
}

constexpr char kUsage[] =
    "usage: kvxf-chunk encode|decode --method 1|2|3 (standard input to output)\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 1;
}

bool WriteAll(std::FILE* out, const uint8_t* bytes, size_t n) {
  return n == 0 || std::fwrite(bytes, 1, n, out) == n;
}

int Encode(int method, const std::vector<uint8_t>& input) {
  std::vector<uint8_t> coded;
  switch (method) {
    case 1:
      coded = tools::EncodeLzChunk(input);
      break;
    case 2:
      if (!CRunChunkCodec().Encode(input, &coded)) return Fail("out of memory");
      break;
    default:
      if (!CEscapeRunChunkCodec().Encode(input, &coded)) return Fail("out of memory");
      break;
  }
  if (!WriteAll(stdout, coded.data(), coded.size()) || std::fflush(stdout) != 0) {
    return Fail("cannot write standard output");
  }
  return 0;
}

// Decodes within the budget the input's bytes allow, as a load would.
int Decode(int method, tools::DecoderInput& input_with_budget) {
  const std::vector<uint8_t>& input = input_with_budget.vector();
  CMemoryStream memory;
  if (!input.empty() && memory.Write(input.data(), input.size()) != input.size()) {
    return Fail("out of memory");
  }
  auto source = CChunkStream::InitOverMemory(memory, /*write=*/false);
  auto decoder = CChunkStream::InitDecoder(*source, method);
  std::vector<uint8_t> block(65536);
  for (;;) {
    const size_t got = decoder->Read(block.data(), block.size());
    if (!WriteAll(stdout, block.data(), got)) return Fail("cannot write standard output");
    if (got < block.size()) break;
  }
  if (std::fflush(stdout) != 0) return Fail("cannot write standard output");
  if (input_with_budget.budget().spent()) {
    return Fail("method " + std::to_string(method) + " data decodes to more than its " +
                std::to_string(input.size()) + " bytes allow");
  }
  if (decoder->DecoderTruncated()) {
    return Fail("method " + std::to_string(method) + " data is damaged or cut short");
  }
  return 0;
}

// Hidden: `kvxf-chunk seeds decoder|tree DIR` writes the fuzz seed inputs.
int Seeds(std::string_view kind, const char* dir) {
  const bool ok = kind == "decoder" ? tools::WriteChunkDecoderSeeds(dir)
                  : kind == "tree"  ? tools::WriteChunkTreeSeeds(dir)
                                    : false;
  return ok ? 0 : Fail("cannot write seeds of kind " + std::string(kind) + " into " + dir);
}

int Main(int argc, char** argv) {
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return plenar::tools::PrintUsage(kUsage);
  if (argc == 4 && std::string_view(argv[1]) == "seeds") return Seeds(argv[2], argv[3]);
  if (argc != 4 || std::string_view(argv[2]) != "--method") return Usage();
  const std::string_view command = argv[1];
  const std::string_view method_text = argv[3];
  if (method_text.size() != 1 || method_text[0] < '1' || method_text[0] > '3') return Usage();
  const int method = method_text[0] - '0';
  if (command != "encode" && command != "decode") return Usage();

  return tools::RunWithinBudget("kvxf-chunk", [&] {
    tools::DecoderInput input("-");
    if (!input.ok()) return Fail(input.error());
    return command == "encode" ? Encode(method, input.vector()) : Decode(method, input);
  });
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvxf-chunk", argc, argv, Main);
}
