// kvx-speech: codes 8000 Hz speech with the speech codec library and measures the
// result; `kvx-speech --help` tells how.
#include "platform/base/program.h"
#include "tools/kvx-speech/speech_coding.h"

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-speech", argc, argv, plenar::tools::RunKvxSpeech);
}
