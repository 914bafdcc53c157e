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

// Puts the process on manual time for the rest of its life, the clock at 0. False once the
// frame pulse runs (a player has started) or when another manual clock stands in.
bool UseManualTime();
bool ManualTimeInUse();

// Whether the players can do nothing more until the clock moves: every engine thread waits
// for the frame pulse (or quits), every object loader has taken in all the bytes it was fed,
// and no local file is still being read for a download. True on real time.
bool PlayersSettled();

// Moves the clock on by ms, but not past the next frame's time; sounds that ended by then
// post their notices. While a player runs on real time elsewhere, it first lets as much
// real time pass. The milliseconds it moved: 0 on real time or for 0.
uint32_t AdvanceManualTime(uint32_t ms);

// Pulses the frame whose time the clock has reached, once; false when none is due.
bool PulseDueFrame();

}  // namespace plenar
