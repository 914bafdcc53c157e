/*
 * Frees what a storage medium or a bind description owns, then resets the structure so that a
 * second release finds nothing to free.
 */
#include "platform/com/data.h"

#include "platform/com/bind.h"
#include "platform/com/memory.h"
#include "platform/com/persist.h"

namespace platform::com {

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else {
    switch (medium->tymed) {
      case TYMED_ISTREAM:
        if (medium->pstm) medium->pstm->Release();
        break;
      case TYMED_ISTORAGE:
        if (medium->pstg) medium->pstg->Release();
        break;
      case TYMED_FILE:
        CoTaskMemFree(medium->lpszFileName);
        break;
      case TYMED_HGLOBAL:
        CoTaskMemFree(medium->hGlobal);
        break;
      default:
        break;
    }
  }
  *medium = STGMEDIUM{};
}

void ReleaseBindInfo(BINDINFO* info) {
  if (!info) return;
  CoTaskMemFree(info->szExtraInfo);
  CoTaskMemFree(info->szCustomVerb);
  ReleaseStgMedium(&info->stgmedData);
  // The size is kept across the reset, so the caller can pass the same structure on without
  // setting cbSize again.
  const ULONG size = info->cbSize;
  *info = BINDINFO{};
  info->cbSize = size;
}

}  // namespace platform::com
