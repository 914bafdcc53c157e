// The five entries every plug-in library exports (extern "C", by these names), and the
// class callbacks they hand out. The host finds them with dlsym.
#pragma once

#include "platform/moa/moa_interfaces.h"

// Runs once on a freshly allocated instance (zeroed, header filled); an error makes the
// host free it again without the destroy callback.
using MoaCreateProc = MoaError (*)(void* instance);
// Runs once before the host frees the instance.
using MoaDestroyProc = void (*)(void* instance);

// The class's instance size and callbacks; kMoaErr_NoClass for a class not offered.
using DllGetClassFormFn = MoaError (*)(const MoaID* classId, MoaUlong* size,
                                       MoaCreateProc* create, MoaDestroyProc* destroy);
// A new interface wrapper (one reference) for the instance; kMoaErr_NoInterface when its
// class has no such interface.
using DllGetInterfaceFn = MoaError (*)(void* instance, const MoaID* classId, const MoaID* iid,
                                       void** wrapper);
// The class-information records, ended by a record of null identifiers, in an array
// allocated through calloc, which the caller frees with NRFree.
using DllGetClassInfoFn = MoaError (*)(IMoaCalloc* calloc, MoaClassInfo** records);
using DllGetClassObjectFn = MoaError (*)(const MoaID* classId, const MoaID* iid, void** out);
// kMoaErr_CannotUnload while any interface wrapper of the library lives.
using DllCanUnloadNowFn = MoaError (*)();

inline constexpr const char kDllGetClassForm[] = "DllGetClassForm";
inline constexpr const char kDllGetInterface[] = "DllGetInterface";
inline constexpr const char kDllGetClassInfo[] = "DllGetClassInfo";
inline constexpr const char kDllGetClassObject[] = "DllGetClassObject";
inline constexpr const char kDllCanUnloadNow[] = "DllCanUnloadNow";
