// A video member's stored properties streamed in as the host streams them. The leading
// byte's bit 0 makes the stream unable to tell its end; the rest is the stream. A good read
// leaves version 1040 and a member that streams out and back in to the same bytes; any
// read closes the stream exactly once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xtras/common/fake_host.h"
#include "xtras/vidarro/test_host.h"
#include "xtras/vidarro/video_props.h"

namespace {

class EndlessStream : public xtras::testing::FakeStream {
 public:
  MoaError GetEnd(MoaUlong*) override { return kMoaErr_NotSupported; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  vidarro::testing::TestHost host;
  host.movie_folder = "/movies/";
  {
    EndlessStream endless;
    xtras::testing::FakeStream plain;
    xtras::testing::FakeStream& stream = (data[0] & 1) ? endless : plain;
    stream.bytes.assign(data + 1, data + size);
    vidarro::VideoProperties props = vidarro::NewMemberProperties();
    vidarro::MVLinkedPathInfo paths(&host);
    vidarro::CuePointList cues;
    const MoaError result = vidarro::StreamInProps(&stream, &props, &paths, &cues);
    if (stream.closes != 1) std::abort();
    if (result == kMoaErr_NoErr) {
      if (props.version != vidarro::kVideoPropsVersion) std::abort();
      // Every stored cue name reads as text, as cuepointnames reads it.
      for (int32_t i = 0; i < cues.count(); ++i) {
        if (std::strlen(cues.getName(i)) > 31) std::abort();
      }
      xtras::testing::FakeStream out;
      if (vidarro::StreamOutProps(&out, &props, paths, cues) != kMoaErr_NoErr) std::abort();
      if (static_cast<int32_t>(out.bytes.size()) != vidarro::PropsSize(paths, cues)) std::abort();
      vidarro::VideoProperties props2 = vidarro::NewMemberProperties();
      vidarro::MVLinkedPathInfo paths2(&host);
      vidarro::CuePointList cues2;
      if (vidarro::StreamInProps(&out, &props2, &paths2, &cues2) != kMoaErr_NoErr) std::abort();
      xtras::testing::FakeStream again;
      if (vidarro::StreamOutProps(&again, &props2, paths2, cues2) != kMoaErr_NoErr) std::abort();
      if (again.bytes != out.bytes) std::abort();
    }
    (void)vidarro::DefaultRect(props);
  }
  if (host.live_paths != 0) std::abort();
  return 0;
}
