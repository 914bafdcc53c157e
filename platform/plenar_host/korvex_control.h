// The control as its hosts know it: its class id, the private interface through which
// object bytes are embedded in its persisted data, and the entry points its library
// exports. Everything else a host learns from the control's type information.
#pragma once

#include "platform/com/unknown.h"

namespace platform::plenar_host {

// KorvexP, the control.
inline constexpr com::CLSID kClsidKorvexP{
    0xEB4C1A34, 0x9488, 0x42EC, {0x8E, 0xD4, 0xA7, 0x4F, 0x22, 0x17, 0x62, 0xD1}};

// KorvexVersion, the object a page creates to learn the installed player's version: its
// Version (DISPID 1) is a text.
inline constexpr com::CLSID kClsidKorvexVersion{
    0xEB520CAD, 0x24B5, 0x40E1, {0xAA, 0x48, 0x24, 0x82, 0xEF, 0x25, 0x40, 0xE4}};

class IEmbeddedObject : public com::IUnknown {
 public:
  using Base = com::IUnknown;
  static constexpr com::IID kIid{
      0xC26BB032, 0x0BC7, 0x4213, {0xAF, 0x75, 0x72, 0xAF, 0xAE, 0x6E, 0xBD, 0x42}};
  // Frees the held block and holds none; when size and data are both nonzero, takes
  // ownership of data (task memory) and keeps size. Does not make the control dirty.
  virtual com::HRESULT SetData(com::LONG size, void* data) = 0;
  virtual com::HRESULT GetSize(com::LONG* size) = 0;
};

// The exported names (extern "C") of the control's library.
inline constexpr char kDllGetClassObject[] = "DllGetClassObject";
inline constexpr char kDllCanUnloadNow[] = "DllCanUnloadNow";

}  // namespace platform::plenar_host
