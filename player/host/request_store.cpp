/*
 * Merges posted bits into one pending byte and hands them back one code at a time; the last quit,
 * stop or start handed out is remembered, because it decides whether time on may follow.
 */
#include "player/host/request_store.h"

namespace plenar {

void CRequestStore::PostRequest(uint8_t bits) {
  std::lock_guard lock(lock_);
  // The clearing comes before the merge, so only an earlier start is withdrawn: posting 12 keeps
  // both bits, and stop is taken before start.
  if (bits & kRequestStop) requests_ &= static_cast<uint8_t>(~kRequestStart);
  requests_ |= bits;
}

uint8_t CRequestStore::TakeRequest(bool running, bool first_start_done, uint8_t* time_enabled) {
  std::lock_guard lock(lock_);
  if (requests_ & kRequestQuit) {
    last_request_ = kRequestQuit;
    return kRequestQuit;
  }
  for (const uint8_t code : {kRequestStop, kRequestStart}) {
    if (requests_ & code) {
      requests_ &= static_cast<uint8_t>(~code);
      last_request_ = code;
      return code;
    }
  }
  if (requests_ & kRequestTimeOn) {
    if (time_enabled) *time_enabled = 1;
    if (running && first_start_done && (last_request_ & (kRequestStart | kRequestStop))) {
      requests_ &= static_cast<uint8_t>(~kRequestTimeOn);
      return kRequestTimeOn;
    }
  }
  return kRequestNone;
}

uint8_t CRequestStore::LastRequest() {
  std::lock_guard lock(lock_);
  return last_request_;
}

uint8_t CRequestStore::Pending() {
  std::lock_guard lock(lock_);
  return requests_;
}

}  // namespace plenar
