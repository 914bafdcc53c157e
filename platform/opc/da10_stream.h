// The DA 1.0 data stream: one block per notification, in a global memory block.
//
//   group header (20 bytes): total size, item count, client group handle,
//                            transaction id, status (HRESULT)
//   item headers, one per item:
//     with time (20 bytes):  client handle, value offset, quality (16), reserved (16),
//                            UTC file time (low, high)
//     without (12 bytes):    client handle, value offset, quality (16), reserved (16)
//   values: a 16-byte variant (type, three reserved words, 8 value bytes) at its offset
//           from the start of the block; a text is followed by its byte count (32) and
//           its UTF-16 units, then a NUL unit.
//
// Every field is little-endian. The reader trusts nothing in the block: the item count,
// each header, each value offset and each text length are bounded by the block, and an
// item that does not fit is skipped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/opc/opc.h"

namespace platform::opc {

inline constexpr size_t kDa10GroupHeaderSize = 20;
inline constexpr size_t kDa10ItemHeaderTimeSize = 20;
inline constexpr size_t kDa10ItemHeaderSize = 12;
inline constexpr size_t kDa10VariantSize = 16;

struct Da10Header {
  DWORD size = 0;
  DWORD item_count = 0;
  OPCHANDLE client_group = 0;
  DWORD transaction = 0;
  HRESULT status = com::S_OK;
};

struct Da10Item {
  OPCHANDLE client = 0;
  WORD quality = 0;
  FILETIME time;  // zero in the format without time
  com::Variant value;
};

// Types whose whole value sits in a variant's 8 value bytes, copied as they are by the
// stream and by the transport.
bool IsPlainValueType(VARTYPE vt);

// What one item adds to a block: its header, its variant and, for a text, the text's
// count, units and NUL.
size_t Da10ItemSize(bool with_time, const com::VARIANT& value);

// The block for these items. Values of a type the stream cannot carry (references,
// arrays, interfaces) go as VT_EMPTY.
std::vector<uint8_t> WriteDa10Block(bool with_time, const Da10Header& header,
                                    std::span<const Da10Item> items);

// Hands the block to the sink as a server does: in a global memory block (freed after
// the call) under the registered format of its kind. Nothing when memory runs out.
void DeliverDa10Block(com::IAdviseSink* sink, bool with_time, std::span<const uint8_t> block);

// The group header and the items that fit, in order. False (and nothing read) when the
// block is shorter than the group header.
bool ReadDa10Block(std::span<const uint8_t> block, bool with_time, Da10Header* header,
                   std::vector<Da10Item>* items);

}  // namespace platform::opc
