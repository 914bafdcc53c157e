// Manual time for headless hosts: the players of the process run on a clock that only the
// host moves, so that a run is a function of its page, its objects and its script, however
// fast the machine. The multimedia clock becomes a manual one (world time, motions, spins,
// window timers), the frame pulse fires only when that clock reaches a frame's time (every
// kFramePeriodMs), and sounds play on the simulated backend, their ends noticed as the clock
// passes them. Between moves the host lets the players settle: loads take in what has
// arrived, and every engine thread finishes its frame.
//
// Players in an engine server run in that process, on its real clock: while one is open the
// manual clock moves no faster than real time, so that it gets the time a script gives it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/window/messages.h"

namespace plenar {

// Held for each player of the process that runs on real time elsewhere (in an engine
// server) for as long as it is open.
class CRealTimePlayerMark {
 public:
  CRealTimePlayerMark();
  ~CRealTimePlayerMark();
  CRealTimePlayerMark(const CRealTimePlayerMark&) = delete;
  CRealTimePlayerMark& operator=(const CRealTimePlayerMark&) = delete;
};

// Puts the process on manual time, the clock at 0, and sounds on a fresh simulated device;
// called again once no player runs, it starts both afresh. False once the frame pulse runs
// on real time (a player has started) or when another manual clock stands in.
bool UseManualTime();
// Returns the process to real time (and sounds to the default device) once no player runs;
// false while one does. A host that ran headless and may show players next calls it.
bool UseRealTime();
bool ManualTimeInUse();

// How far the players have come to rest: kFramesDrawing while an engine thread draws a
// frame (nothing may be fed to a load meanwhile), kLoading while every frame is drawn but a
// loader still takes in bytes or a local file is still being read for a download, and
// kSettled when nothing can happen until the clock moves. kSettled on real time. The
// host's own downloads count too: host_quiet says none of them is still reading a local
// file; only then are the held posts sent on (below).
enum class PlayersRest : int32_t { kFramesDrawing = 0, kLoading = 1, kSettled = 2 };
PlayersRest PlayersSettled(bool host_quiet = true);

// Moves the clock on by ms, but not past the next frame's time; sounds that ended by then
// post their notices. While a player runs on real time elsewhere, it first lets as much
// real time pass. The milliseconds it moved: 0 on real time or for 0.
uint32_t AdvanceManualTime(uint32_t ms);

// Pulses the frame whose time the clock has reached, once; false when none is due.
bool PulseDueFrame();

// On manual time a player's posts to its control's window wait here, and PlayersSettled
// sends them on once it finds the players settled: by window (the order the controls were
// made), each window's in the order they came. The threads of several players run side by
// side, and what they post must reach the page in one order on every run. False on real
// time, the payload left as it was: the caller posts as usual.
bool HoldPlayerPost(platform::window::WindowId window, uint32_t message, uint64_t wparam,
                    int64_t lparam, std::optional<platform::window::Payload>&& payload);

}  // namespace plenar
