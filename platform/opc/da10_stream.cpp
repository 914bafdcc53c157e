#include "platform/opc/da10_stream.h"

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/window/messages.h"

namespace platform::opc {
namespace {

void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(std::vector<uint8_t>& out, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t GetU16(std::span<const uint8_t> in, size_t at) {
  return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}
uint32_t GetU32(std::span<const uint8_t> in, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[at + i];
  return v;
}
uint64_t GetU64(std::span<const uint8_t> in, size_t at) {
  return GetU32(in, at) | (uint64_t{GetU32(in, at + 4)} << 32);
}

}  // namespace

bool IsPlainValueType(VARTYPE vt) {
  switch (vt) {
    case com::VT_EMPTY: case com::VT_NULL: case com::VT_I2: case com::VT_I4:
    case com::VT_R4: case com::VT_R8: case com::VT_CY: case com::VT_DATE:
    case com::VT_ERROR: case com::VT_BOOL: case com::VT_I1: case com::VT_UI1:
    case com::VT_UI2: case com::VT_UI4: case com::VT_I8: case com::VT_UI8:
    case com::VT_INT: case com::VT_UINT:
      return true;
    default:
      return false;
  }
}

size_t Da10ItemSize(bool with_time, const com::VARIANT& value) {
  size_t size = (with_time ? kDa10ItemHeaderTimeSize : kDa10ItemHeaderSize) + kDa10VariantSize;
  if (value.vt == com::VT_BSTR) size += 4 + (com::BstrView(value.bstrVal).size() + 1) * 2;
  return size;
}

std::vector<uint8_t> WriteDa10Block(bool with_time, const Da10Header& header,
                                    std::span<const Da10Item> items) {
  const size_t item_header = with_time ? kDa10ItemHeaderTimeSize : kDa10ItemHeaderSize;
  std::vector<uint8_t> out(kDa10GroupHeaderSize + items.size() * item_header);
  PutU32(out, 4, static_cast<uint32_t>(items.size()));
  PutU32(out, 8, header.client_group);
  PutU32(out, 12, header.transaction);
  PutU32(out, 16, static_cast<uint32_t>(header.status));
  for (size_t i = 0; i < items.size(); ++i) {
    const Da10Item& item = items[i];
    const size_t at = kDa10GroupHeaderSize + i * item_header;
    const size_t value_at = out.size();
    PutU32(out, at, item.client);
    PutU32(out, at + 4, static_cast<uint32_t>(value_at));
    PutU16(out, at + 8, item.quality);
    if (with_time) {
      PutU32(out, at + 12, item.time.dwLowDateTime);
      PutU32(out, at + 16, item.time.dwHighDateTime);
    }
    out.resize(value_at + kDa10VariantSize);
    const VARTYPE vt = item.value.vt;
    if (vt == com::VT_BSTR) {
      const std::u16string_view text = com::BstrView(item.value.bstrVal);
      PutU16(out, value_at, vt);
      const size_t text_at = out.size();
      out.resize(text_at + 4 + (text.size() + 1) * 2);
      PutU32(out, text_at, static_cast<uint32_t>(text.size() * 2));
      for (size_t k = 0; k < text.size(); ++k) PutU16(out, text_at + 4 + 2 * k, text[k]);
    } else if (IsPlainValueType(vt)) {
      PutU16(out, value_at, vt);
      PutU64(out, value_at + 8, item.value.ullVal);
    }
  }
  PutU32(out, 0, static_cast<uint32_t>(out.size()));
  return out;
}

void DeliverDa10Block(com::IAdviseSink* sink, bool with_time, std::span<const uint8_t> block) {
  com::FORMATETC format;
  format.cfFormat = static_cast<com::CLIPFORMAT>(
      window::RegisterClipboardFormat(with_time ? kFormatDataTime : kFormatData));
  format.tymed = com::TYMED_HGLOBAL;
  com::STGMEDIUM medium;
  medium.tymed = com::TYMED_HGLOBAL;
  medium.hGlobal = GlobalAlloc(block.size());
  if (!medium.hGlobal) return;
  if (!block.empty()) std::memcpy(GlobalLock(medium.hGlobal), block.data(), block.size());
  GlobalUnlock(medium.hGlobal);
  sink->OnDataChange(&format, &medium);
  GlobalFree(medium.hGlobal);
}

bool ReadDa10Block(std::span<const uint8_t> block, bool with_time, Da10Header* header,
                   std::vector<Da10Item>* items) {
  items->clear();
  if (block.size() < kDa10GroupHeaderSize) return false;
  header->size = GetU32(block, 0);
  header->item_count = GetU32(block, 4);
  header->client_group = GetU32(block, 8);
  header->transaction = GetU32(block, 12);
  header->status = static_cast<HRESULT>(GetU32(block, 16));
  // The block ends at its stated size or at the memory's end, whichever comes first.
  if (header->size >= kDa10GroupHeaderSize && header->size < block.size())
    block = block.first(header->size);
  const size_t item_header = with_time ? kDa10ItemHeaderTimeSize : kDa10ItemHeaderSize;
  const size_t fitting = (block.size() - kDa10GroupHeaderSize) / item_header;
  const size_t count = header->item_count < fitting ? header->item_count : fitting;
  items->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kDa10GroupHeaderSize + i * item_header;
    const size_t value_at = GetU32(block, at + 4);
    if (value_at > block.size() || block.size() - value_at < kDa10VariantSize) continue;
    Da10Item item;
    item.client = GetU32(block, at);
    item.quality = GetU16(block, at + 8);
    if (with_time) item.time = FILETIME{GetU32(block, at + 12), GetU32(block, at + 16)};
    const VARTYPE vt = GetU16(block, value_at);
    if (vt == com::VT_BSTR) {
      const size_t text_at = value_at + kDa10VariantSize;
      if (block.size() - text_at < 4) continue;
      const size_t bytes = GetU32(block, text_at);
      if (bytes > block.size() - text_at - 4) continue;
      std::u16string text(bytes / 2, u'\0');
      for (size_t k = 0; k < text.size(); ++k) text[k] = GetU16(block, text_at + 4 + 2 * k);
      item.value.vt = com::VT_BSTR;
      item.value.bstrVal = com::SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
    } else if (IsPlainValueType(vt)) {
      item.value.vt = vt;
      item.value.ullVal = GetU64(block, value_at + 8);
    } else {
      // A reference, array or interface cannot travel in a block.
      continue;
    }
    items->push_back(std::move(item));
  }
  return true;
}

}  // namespace platform::opc
