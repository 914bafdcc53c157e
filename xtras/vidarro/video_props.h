// The video member's settings record and its stored form: the record, the linked-path block
// behind its size, and the cue records behind their count.
#pragma once

#include <cstdint>

#include "platform/moa/moa_interfaces.h"
#include "xtras/vidarro/cue_point_list.h"
#include "xtras/vidarro/media_path.h"

namespace vidarro {

// Stored exactly in this layout, every field a little-endian int32.
struct VideoProperties {
  int32_t version;
  int32_t duration;
  int32_t starttime;
  int32_t endtime;
  int32_t volume;
  int32_t balance;
  int32_t rate;
  int32_t cpuboost;
  int32_t playsegment;
  int32_t videowidth;
  int32_t videoheight;
  int32_t cuecount;
  int32_t pausedatstart;
  int32_t loop;
  int32_t toolbar;
  int32_t DTS;
  int32_t reserved;
};
static_assert(sizeof(VideoProperties) == 68);

inline constexpr int32_t kVideoPropsVersion = 1040;

// cpuboost is the milliseconds the video window yields per 100 ms tick: the dialog offers
// 0 to 95, and a larger stored or scripted value would stall the host's thread.
inline constexpr int32_t kMaxCpuboost = 95;
inline int32_t ClampCpuboost(int32_t ms) { return ms < 0 ? 0 : ms > kMaxCpuboost ? kMaxCpuboost : ms; }

// A new member's settings.
VideoProperties NewMemberProperties();

// The rectangle a sprite of the member takes by default, centred on the origin.
MoaRect DefaultRect(const VideoProperties& props);

// "rate" as Lingo reads it (a single-precision product) and as a set stores it.
double RateToLingo(int32_t rate);
int32_t RateFromLingo(double value);

// Record, path block with its size word, cue records with their count word.
int32_t PropsSize(const MVLinkedPathInfo& paths, const CuePointList& cues);

// Opens the stream for writing, sets the cue count from the list and writes the parts; the
// first failing write closes the stream and is returned, else the close's result.
MoaError StreamOutProps(IMoaStream* stream, VideoProperties* props, const MVLinkedPathInfo& paths,
                        const CuePointList& cues);

// Opens the stream for reading and reads the parts in order; the first failing read closes
// the stream and is returned, keeping what was read before it. Sizes and counts are checked
// against what the stream holds before anything is allocated: a block or count larger than
// the rest of the stream (or a count above 32767) fails as a short read does. On success
// the version reads 1040.
MoaError StreamInProps(IMoaStream* stream, VideoProperties* props, MVLinkedPathInfo* paths,
                       CuePointList* cues);

}  // namespace vidarro
