// A test binary's global allocator, replaced so that a test can make the n-th allocation
// from now fail and can count allocations and frees. Every operator new and delete of
// the binary goes through it once the test calls any function below.
#pragma once

#include <cstddef>

namespace kvx_testing {

// Arms a failure: n allocations still succeed, the one after them fails (operator new
// throws std::bad_alloc, the nothrow forms answer null). -1 disarms and keeps what
// ArmedAllocationFailed answers.
void SetAllocationCountdown(long n);

// The same for the calling thread's allocations alone (other threads' do not count down):
// the n-th allocation from now on this thread fails. Either countdown may be armed.
void SetThreadAllocationCountdown(long n);

// Allocations left before the armed failure; -1 once it has happened or when none is
// armed.
long AllocationCountdown();

// Whether the failure armed by the last SetAllocationCountdown or
// SetThreadAllocationCountdown has happened.
bool ArmedAllocationFailed();

// Allocations not yet freed, and every allocation made, since the binary started.
long LiveAllocations();
long AllocationCount();
// Every allocation the calling thread has made.
long ThreadAllocationCount();

// Bytes of the allocations not yet freed, and the most they have been since the last
// ResetPeakBytes (or since the binary started).
size_t LiveBytes();
size_t PeakBytes();
void ResetPeakBytes();

}  // namespace kvx_testing
