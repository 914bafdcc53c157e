// The statements of object-file descriptions (kvxf-pack) for the scene's extra objects,
// each written by the system's own writer or in the layout its reader reads:
//
//   particlesystem S [at X Y Z] [texture T] [param N V]... [ramp K C]...
//     a "PSYS" body: NODE, PSYS (parameter N, 1 to 14, set to V; ramp entry K to the
//     colour C, 0xRRGGBB), END; a particle node ("PSDY") holds it in a PSYS chunk beside
//     its track chunks and MMOV link
//   picture S W H linear|radial|checker|corner [colour K C]... [a X] [b X] [c X]
//           [middle X] [usemiddle]
//     a "CIPR" body: the CIPR chunk and the generator's chunk with its "7475" parameters;
//     colours 1 to 3 (corner: 1 to 4) as 0xRRGGBB; a, b, c the angle, centre or cell
//     parameters of the type
//   tooltip S W H [fixed X Y] [fade IN OUT] [notrack] [target S]... [image C]
//     a tooltip chunk body: TTI1, a W x H CI32 picture of the colour 0xAARRGGBB (default
//     0xFFFFFFE0), END
//   hotspot S ID TEXTURE X Y W H PW PH [ego C]
//     a "TXHS" body: TXHB, a PW x PH CI24 alter ego of the colour 0xRRGGBB (default red)
//   javaclasses MAIN [NAME FILE]...
//     an "SMJC" body: the count, the main class name (nostr: the first class), then each
//     class's "/" name and the bytes of the class file read from FILE
#pragma once

#include <string_view>

namespace plenar::tools {

extern const std::string_view kExtrasPackHelp;

// Registers the statements with the packer (once per process). False when a registration
// fails.
bool RegisterExtrasPackStatements();

}  // namespace plenar::tools
