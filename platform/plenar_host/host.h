// plenar-host, the browser of the control: it loads the control's library, makes a
// control for each OBJECT of a page (or one from its command line), gives each the sites,
// services and native parent a browser gives, runs a script against them and prints what
// they do, one line at a time:
//
//   status ID "TEXT"                 the control's status text
//   event ID NAME ["TEXT"]           an event (OnSendMessage with its text)
//   navigate ID "URL" "TARGET" [post N]
//   dialog ID TEMPLATE message="M" options=A,B -> C
//   menu ID ITEMS -> C               ids in order, "+" checked, "-" grayed
//   get|set|call ID NAME = VALUE | ok | error 0xHHHHHHHH
//   snapshot ID FILE BYTES|failed    window-png ID FILE WxH    rects ID X,Y,W,H X,Y,W,H
//   save-stream ID FILE BYTES|failed closed ID                 timeout LINE
//   js = VALUE | js = error "TEXT" | js navigated  (the script took the page away)
//   window-size WxH   screen-png ID FILE WxH|failed   screen-click|screen-drag|screen-key ID ok|failed
//   page ID applied|cancelled|failed  the control's property page, run in its frame
//
// Texts are JSON strings; values true/false, integers, shortest round-trip floats, null.
// Headless, each control lives in a virtual parent of its own at x = 0, fed and read
// through the table its library exports, and `rects` gives places in that parent; in a
// window, places in the page's view. Otherwise the page shows in a WebKit view and
// each control's window lies in a socket over its OBJECT, shaped to what the page shows, following
// the page's layout and scrolling; `js` lines evaluate in the page, `screen-*` lines read
// the display and send real pointer input at points of a control, `console "TEXT"` lines
// report its console, and the run, without a script, lasts until the window is closed.
// One GLib main loop runs host and controls.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::plenar_host {

// Runs plenar-host with the arguments after the program's name; lines go to out, problems
// to err. The exit status: 0; 1 bad arguments, unreadable input or a script error (before
// anything runs), or an object that did not load (one a wait-loaded waited for); 2 no
// library or control, or no display without --headless; 3 a wait or --timeout ran out; 4 a
// snapshot, window-png or screen-png failed.
//
// Headless, on a control library that offers a clock of its own, the players run on a clock
// only the script moves: pause and the waits move it a frame at a time, the players
// settling (frames drawn, local bytes taken in) before each move and each command.
int RunPlenarHost(const std::vector<std::string>& args, std::function<void(const std::string&)> out,
                  std::function<void(const std::string&)> err);

}  // namespace platform::plenar_host
