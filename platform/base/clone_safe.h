// Code that runs in a child cloned from a process with many threads, before it execs: the
// other threads are gone, so a lock one of them held stays held. Such code makes its system
// calls through syscall(2), allocates nothing and is kept out of ThreadSanitizer's sight,
// whose bookkeeping takes locks of its own.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define KVX_CLONE_SAFE __attribute__((no_sanitize("thread")))
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KVX_CLONE_SAFE __attribute__((no_sanitize("thread")))
#endif
#endif
#ifndef KVX_CLONE_SAFE
#define KVX_CLONE_SAFE
#endif
