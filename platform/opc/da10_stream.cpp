/*
 * Converts between a list of items and the DA 1.0 byte block, and hands a finished block to a
 * sink. The writer lays out the group header, then every item header, then appends the values,
 * storing each value's offset in its item header; the reader goes by those offsets alone. The
 * block does not record whether it carries times, so the writer, the registered format and the
 * reader must be given the same with_time. Both directions use one list of plain types, which
 * keeps them agreed on what may be copied as raw bytes.
 */
#include "platform/opc/da10_stream.h"

#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/com/bstr.h"
#include "platform/window/messages.h"

namespace platform::opc {
namespace {

// Writes in place, low byte first, and does not grow the vector: out must already hold at + 2
// bytes.
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// A type listed here has its 8 value bytes copied raw, so a type holding a pointer must stay out,
// or an address of this process would go into the block. VT_BSTR is absent for that reason and has
// its own branch in the writer and the reader.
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
  // A three-unit text with time takes 20 + 16 + 4 + (3 + 1) * 2 = 48 bytes.
  if (value.vt == com::VT_BSTR) size += 4 + (com::BstrView(value.bstrVal).size() + 1) * 2;
  return size;
}

std::vector<uint8_t> WriteDa10Block(bool with_time, const Da10Header& header,
                                    std::span<const Da10Item> items) {
  const size_t item_header = with_time ? kDa10ItemHeaderTimeSize : kDa10ItemHeaderSize;
  // All headers are reserved at once, zero-filled, so the reserved words need no store. With two
  // timed items the first value lands at 20 + 2 * 20 = 60.
  std::vector<uint8_t> out(kDa10GroupHeaderSize + items.size() * item_header);
  base::StoreLE32(out.data() + 4, static_cast<uint32_t>(items.size()));
  base::StoreLE32(out.data() + 8, header.client_group);
  base::StoreLE32(out.data() + 12, header.transaction);
  base::StoreLE32(out.data() + 16, static_cast<uint32_t>(header.status));
  for (size_t i = 0; i < items.size(); ++i) {
    const Da10Item& item = items[i];
    const size_t at = kDa10GroupHeaderSize + i * item_header;
    // The current end of the block is this item's value offset, so it must be read before the
    // resize below.
    const size_t value_at = out.size();
    base::StoreLE32(out.data() + at, item.client);
    base::StoreLE32(out.data() + at + 4, static_cast<uint32_t>(value_at));
    PutU16(out, at + 8, item.quality);
    if (with_time) {
      base::StoreLE32(out.data() + at + 12, item.time.dwLowDateTime);
      base::StoreLE32(out.data() + at + 16, item.time.dwHighDateTime);
    }
    // The new bytes are zero, so a type that neither branch handles is left as VT_EMPTY while its
    // item header stays in place. The resize may also move the buffer, which is why out.data() is
    // fetched afresh for each store.
    out.resize(value_at + kDa10VariantSize);
    const VARTYPE vt = item.value.vt;
    if (vt == com::VT_BSTR) {
      const std::u16string_view text = com::BstrView(item.value.bstrVal);
      PutU16(out, value_at, vt);
      const size_t text_at = out.size();
      out.resize(text_at + 4 + (text.size() + 1) * 2);
      // The count is in bytes and leaves out the NUL: "ab" stores 4 but occupies 4 + 6 bytes.
      base::StoreLE32(out.data() + text_at, static_cast<uint32_t>(text.size() * 2));
      for (size_t k = 0; k < text.size(); ++k) PutU16(out, text_at + 4 + 2 * k, text[k]);
    } else if (IsPlainValueType(vt)) {
      PutU16(out, value_at, vt);
      base::StoreLE64(out.data() + value_at + 8, item.value.ullVal);
    }
  }
  // The total is known only after the last value has been appended.
  base::StoreLE32(out.data() + 0, static_cast<uint32_t>(out.size()));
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

// True means only that the group header was read. Items may have been skipped, so callers go by
// items->size(); header->item_count stays as the block stated it.
bool ReadDa10Block(std::span<const uint8_t> block, bool with_time, Da10Header* header,
                   std::vector<Da10Item>* items) {
  items->clear();
  if (block.size() < kDa10GroupHeaderSize) return false;
  header->size = base::LoadLE32(block.data());
  header->item_count = base::LoadLE32(block.data() + 4);
  header->client_group = base::LoadLE32(block.data() + 8);
  header->transaction = base::LoadLE32(block.data() + 12);
  header->status = static_cast<HRESULT>(base::LoadLE32(block.data() + 16));
  // The block ends at its stated size or at the memory's end, whichever comes first.
  if (header->size >= kDa10GroupHeaderSize && header->size < block.size())
    block = block.first(header->size);
  const size_t item_header = with_time ? kDa10ItemHeaderTimeSize : kDa10ItemHeaderSize;
  // Counts whole headers: 70 bytes with time give (70 - 20) / 20 = 2. The block still has at least
  // 20 bytes here, because a smaller stated size is not applied.
  const size_t fitting = (block.size() - kDa10GroupHeaderSize) / item_header;
  const size_t count = header->item_count < fitting ? header->item_count : fitting;
  items->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kDa10GroupHeaderSize + i * item_header;
    const size_t value_at = base::LoadLE32(block.data() + at + 4);
    // The first test keeps the unsigned subtraction from wrapping. In a 100-byte block, offset 90
    // leaves 10 bytes, too few for a variant.
    if (value_at > block.size() || block.size() - value_at < kDa10VariantSize) continue;
    Da10Item item;
    item.client = base::LoadLE32(block.data() + at);
    item.quality = base::LoadLE16(block.data() + at + 8);
    if (with_time)
      item.time =
          FILETIME{base::LoadLE32(block.data() + at + 12), base::LoadLE32(block.data() + at + 16)};
    const VARTYPE vt = base::LoadLE16(block.data() + value_at);
    if (vt == com::VT_BSTR) {
      const size_t text_at = value_at + kDa10VariantSize;
      if (block.size() - text_at < 4) continue;
      const size_t bytes = base::LoadLE32(block.data() + text_at);
      // Compared with what remains instead of added to text_at, so a huge count cannot overflow
      // the sum. The closing NUL is not required.
      if (bytes > block.size() - text_at - 4) continue;
      // An odd byte count loses its last byte: 5 bytes give 2 units.
      std::u16string text(bytes / 2, u'\0');
      for (size_t k = 0; k < text.size(); ++k)
        text[k] = base::LoadLE16(block.data() + text_at + 4 + 2 * k);
      item.value.vt = com::VT_BSTR;
      item.value.bstrVal = com::SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
    } else if (IsPlainValueType(vt)) {
      item.value.vt = vt;
      item.value.ullVal = base::LoadLE64(block.data() + value_at + 8);
    } else {
      // A reference, array or interface cannot travel in a block.
      continue;
    }
    items->push_back(std::move(item));
  }
  return true;
}

}  // namespace platform::opc
