/*
 * Turns the codec's numeric result codes into fixed message strings by indexing a table kept in
 * the order of the constants 0 to 9.
 */
#include "player/codecs/mesh/mesh_codec_result.h"

namespace plenar::qc {

const char* MeshCodecResultName(int code) {
  static const char* const kNames[] = {"QC_OK",
                                       "QC_EMPTYBITSTREAM",
                                       "QC_EMPTYLIST",
                                       "QC_EMPTYMODEL",
                                       "QC_ERR",
                                       "QCERR_OUTOFMEMORY",
                                       "QCERR_INVALIDPARAMETER",
                                       "QCERR_INVALIDGEOMETRY",
                                       "QCERR_INVALIDMODEL",
                                       "QCERR_VERSIONMISMATCH"};
  // The bound follows the table's own length, so appending a name extends the range; -1 and 10
  // give "QC_UNKNOWN".
  if (code < 0 || code >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "QC_UNKNOWN";
  return kNames[code];
}

}  // namespace plenar::qc
