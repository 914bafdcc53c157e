// The statements of object-file descriptions (kvxf-pack) for motion controllers' settings
// and their dynamics tracks. The player only reads these chunks; each statement writes one
// whole chunk (tag, length, body) field for field in the order its reader reads them:
//
//   settings common|sound|order|lookat|walk|walkmore|exclusive|arcball|axis|oldarcball ...
//     one settings chunk of a controller ("7444", "7486", a class's "7443", "GNHM",
//     "7472", "7491", "7492")
//   track linear|wave|random|property|power CHANNEL ...
//     one track ("7452", "7451", "7453", "7454", "7488") with its "7450" and "7463"
//     settings and "END "
//
// kMotionPackHelp lists the arguments and their defaults.
#pragma once

#include <string_view>

namespace plenar::tools {

extern const std::string_view kMotionPackHelp;

// Registers the statements with the packer (once per process; the packer calls it before
// it packs). False when a registration fails.
bool RegisterMotionPackStatements();

}  // namespace plenar::tools
