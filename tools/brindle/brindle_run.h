// brindle: the demo program. In a window it runs the PID water-tank simulation in real
// time; headless it runs on a manual clock, one millisecond at a time, with scripted
// input, state lines and PNGs at chosen times.
//
//   brindle [--headless] [--seconds S] [--png-at T,...] [--out DIR] [--script FILE]
//           [--trace MS] [--opc BINDINGS] [--opc-sim TIMELINE] [--opc-server inproc|process]
//           [--opc-log OUT]
//
// Headless (1024 x 768 memory screen): t = 0 is the form read, shown and dispatched. Each
// millisecond t = 1 ... 1000 x S (S default 10) steps the manual clock (due workers post in
// slot order), runs the due window timers and every message but painting, and prints a
// `state` line when --trace divides t. At each --png-at second (0 allowed), after that
// millisecond, what is invalid is painted and the client area is written, caret off, as
// 8-bit RGB DIR/brindle-TTTTTTTT.png (t in ms, DIR default "."). Then the form closes and
// its workers stop. In a window (GTK) the run ends when the form is closed, or after
// --seconds when given, and PNGs are read back from the screen.
//
// The script is formdraw's language, where `wait MS` runs MS milliseconds of the loop and
// lines after S do not run; it adds `set NAME.PATH VALUE` (VALUE a word or a JSON
// string), `get NAME.PATH`, `png FILE` (relative to DIR), `connect NAME` and
// `disconnect NAME` (every OPC item of NAME) and `close` (the form, as its window's close
// box does). What `set`, `connect` and
// `disconnect` raise reaches the application (an `exception` line), as from input.
//
// BINDINGS holds lines `NAME PROPERTY COMPUTER SERVER ITEM [RATE] [autoerror]`, each an
// OPC item added to NAME after reading and started as stored items start. --opc-sim runs
// TIMELINE (see platform/opc/timeline.h) in the simulation servers "Brindle.OpcSim.1"
// (DA 2.0) and "Brindle.OpcSim10.1" (DA 1.0 only), registered for this run alone (see
// run_servers.h): in this process on the run's clock (inproc, the default), or with
// --opc-server process in `opc-sim` programs from this program's folder, started when an
// item connects, on their own real time; the headless clock is then paced to the wall
// clock. --opc-log receives the servers' log lines.
//
// Output, a line each; floats in the shortest text that reads back, with '.'; texts as
// JSON strings; T in ms:
//   start "CAPTION" WxH                    (the client area's size)
//   state T level=L setpoint=S in=I out=O tank=K u=U sum=E error="TEXT"
//   get T NAME.PATH = VALUE                (as a property file writes it)
//   png T PATH
//   opc T NAME INDEX VALUE Q               (each OnNewOPCData)
//   exception T CLASS "MESSAGE"            (each exception reaching the application)
//   end T posted=A,B,C,D handled=A,B,C,D exceptions=N points=P1,P2,P3,P4
//
// Exit status: 0; 1 bad arguments, or an unreadable or wrong script, bindings or timeline
// (the line named on standard error, nothing run) or servers that cannot be started;
// 2 no display; 4 a PNG not written.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace brindle::tool {

// Runs the program with its arguments (argv without the program name); the exit status.
int RunBrindle(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brindle::tool
