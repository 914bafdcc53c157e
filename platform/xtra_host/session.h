// xtra-host's runs: listing and registering a plug-in library, and running a script of host
// calls against the plug-ins it loads. Headless, one manual clock drives the stage: a
// frame clears the stage to white and asks every sprite, in creation order, for its
// image; whatever the plug-ins posted to the GLib main context (their window layers'
// queues) is dispatched after each command and frame.
//
// Output lines (stdout):
//   list:      CLASSID 0xVVVVVVVV IID 0xVVVVVVVV per record, then terminator|no terminator
//   register:  register CLASSID = 0xRRRRRRRR, KEY TYPE VALUE per put, unload ok|busy
//   scripts:   results of commands and the host calls plug-ins make, then alive N and
//              unload LIB ok|busy per library.
#pragma once

#include <string>
#include <vector>

#include "platform/xtra_host/services.h"

namespace platform::xtra_host {

// Runs xtra-host with the arguments after the program's name; the exit status.
int RunXtraHost(const std::vector<std::string>& args, const OutputFn& out, const OutputFn& err);

}  // namespace platform::xtra_host
