// The statements of object-file descriptions (kvxf-pack) for an object's events and their
// actions, by name rather than by chunk tag. Each writes the chunks the player reads:
//
//   events NEXT { event ... }                       the event list "72ES"
//   event KIND ID NAME [WATCHED...] [inactive] [once] { action ...; other payload }
//                                                   one event chunk ("7300".."7313") with
//                                                   its settings "7399" and actions "72AS"
//   action NAME ID [then N] [else N] [sequence N] [wait] [subject] [delay MS] [ARG...]
//          { PARAMETERS }                           one action chunk (and its delay "7457")
//
// kEventPackHelp lists the kinds, the actions and what each takes.
#pragma once

#include <string_view>

namespace plenar::tools {

extern const std::string_view kEventPackHelp;

// Registers the statements with the packer (once per process; the packer calls it before
// it packs). False when a registration fails.
bool RegisterEventPackStatements();

}  // namespace plenar::tools
