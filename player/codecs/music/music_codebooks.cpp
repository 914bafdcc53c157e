/*
 * Maps a parameter-set number to its built-in codebooks. The tables are included inside the
 * unnamed namespace, which keeps them private to this translation unit.
 */
#include "player/codecs/music/music_codebooks.h"

#include "player/codecs/music/music_config.h"

namespace plenar::music {
namespace {

// Each table file defines the sets of one rate class, in parameter-set order, as
// kCodebooksClass<class>.
#include "player/codecs/music/codebooks_class11.inc"
#include "player/codecs/music/codebooks_class16.inc"
#include "player/codecs/music/codebooks_class22.inc"
#include "player/codecs/music/codebooks_class44.inc"
#include "player/codecs/music/codebooks_class8.inc"

}  // namespace

const MusicCodebooks* BuiltInCodebooks(int param_set) {
  switch (param_set) {
    // The array index counts sets within one rate class: sets 5, 6 and 7 are entries 0, 1 and 2 of
    // class 44.
    case 0:
      return &kCodebooksClass8[0];
    case 1:
      return &kCodebooksClass8[1];
    case 2:
      return &kCodebooksClass11[0];
    case 3:
      return &kCodebooksClass16[0];
    case 4:
      return &kCodebooksClass22[0];
    case 5:
      return &kCodebooksClass44[0];
    case 6:
      return &kCodebooksClass44[1];
    case 7:
      return &kCodebooksClass44[2];
    default:
      return nullptr;
  }
}

}  // namespace plenar::music
