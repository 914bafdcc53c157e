// Persistence: the control saves and loads itself through a stream, a storage or a
// property bag (a page's PARAM elements); and a property bag in memory for hosts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"

namespace platform::com {

class IPersist : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

class IPersistStream : public IPersist {
 public:
  using Base = IPersist;
  static constexpr IID kIid{0x00000109, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // S_OK when changed since the last save, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clear_dirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t* size) = 0;
};

class IPersistStreamInit : public IPersist {
 public:
  using Base = IPersist;
  static constexpr IID kIid{
      0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clear_dirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t* size) = 0;
  virtual HRESULT InitNew() = 0;
};

// Storages are declared for the interfaces that name them; this layer makes none, and
// every storage operation of the helper bases answers E_NOTIMPL.
class IStorage : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                               IStream** out) = 0;
  virtual HRESULT OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                             IStream** out) = 0;
};

class IPersistStorage : public IPersist {
 public:
  using Base = IPersist;
  static constexpr IID kIid{0x0000010A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT InitNew(IStorage* storage) = 0;
  virtual HRESULT Load(IStorage* storage) = 0;
  virtual HRESULT Save(IStorage* storage, BOOL same_as_load) = 0;
  virtual HRESULT SaveCompleted(IStorage* storage) = 0;
  virtual HRESULT HandsOffStorage() = 0;
};

class IErrorLog : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
  // Notes that the named property could not be loaded (excep_info->scode says why).
  virtual HRESULT AddError(const OLECHAR* property_name, EXCEPINFO* excep_info) = 0;
};

class IPropertyBag : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
  // The value named (ASCII case ignored). With value->vt not VT_EMPTY the bag converts
  // to that type (its failure, logged to error_log when given); VT_EMPTY takes the value
  // as stored. E_INVALIDARG for a name the bag does not hold.
  virtual HRESULT Read(const OLECHAR* name, VARIANT* value, IErrorLog* error_log) = 0;
  virtual HRESULT Write(const OLECHAR* name, VARIANT* value) = 0;
};

class IPersistPropertyBag : public IPersist {
 public:
  using Base = IPersist;
  static constexpr IID kIid{
      0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, IErrorLog* error_log) = 0;
  virtual HRESULT Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) = 0;
};

// A property bag in memory: names kept in the order first written, compared ignoring
// ASCII case; a write replaces a value of the same name. Values are stored as given
// (a page's PARAMs are texts).
class MemoryPropertyBag final : public ComObject<MemoryPropertyBag, IPropertyBag> {
 public:
  HRESULT Read(const OLECHAR* name, VARIANT* value, IErrorLog* error_log) override;
  HRESULT Write(const OLECHAR* name, VARIANT* value) override;

  // Host side: set a text value (UTF-8) or remove one.
  void SetText(std::string_view name, std::string_view utf8);
  bool Remove(std::string_view name);
  // Name (UTF-8) and value of each entry, in order.
  const std::vector<std::pair<std::string, Variant>>& Entries() const { return entries_; }

 private:
  std::pair<std::string, Variant>* Find(std::string_view name);
  std::vector<std::pair<std::string, Variant>> entries_;
};

}  // namespace platform::com
