// The multiplexed stream object ("MSTR"): one top-level object whose payload interleaves
// several objects, so that large objects (images decoded row by row) appear before the
// file has arrived. Payload (integers signed 32-bit little-endian):
//
//   N                      the number of sub-streams; 0 ends the payload
//   packets, until the chunk ends:
//     index                0 to N-1; any other value ends the payload
//     length               >= 1: the next length bytes of that sub-stream follow;
//                          <= 0: the sub-stream is closed
//
// Each sub-stream carries one object in the top-level form of files from "0300" on: tag,
// payload length (not used), parent index, method byte (bit 7: attach as an attachment;
// the low bits are not applied: the payload is stored as it is), payload. The object is
// made as soon as those 13 bytes have arrived, attached through the owner's index table
// and fed progressively (ReadData) while its packets arrive; an object that declines
// progressive data is read with Read after the last packet. Delivered objects get no
// kMsgLoaded. Multiplexed streams do not nest. After reading, the content base deletes
// the multiplexed stream object itself; the objects it delivered stay.
//
// Between packets the handlers of other sub-streams' objects may delete an object (a
// second object group replaces the first): each step finds its sub-stream's object
// afresh in the owner's index table, and the data of an object that has gone is dropped.
// An object that the table cannot hold (past its limit) is dropped at once for that
// reason. Objects carry the reading flag from their attaching until their sub-stream is
// closed, or read whole after the last packet (load_lock.h).
//
// Index numbering, for writers. The owner's next index is taken:
//  1. by the "MSTR" chunk itself, as by every top-level object;
//  2. by each sub-stream when its 13-byte header has arrived (sub-streams therefore
//     number in the order in which their headers complete in the packet sequence), once,
//     whether or not its tag is registered and whether or not its object stays; a
//     sub-stream whose header never completes, or whose tag is "END ", takes none;
//  3. after the last packet, once more by each sub-stream whose object was offered data
//     beyond its header and declined it (classes without progressive reading), in
//     sub-stream order; these indices name no object.
// The next top-level object after the chunk takes the index after all of these.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/format/chunk_object.h"

namespace plenar {

class CMemoryStream;

class CMultiStream : public CChunkObject {
 public:
  static constexpr size_t kSubStreamHeaderSize = 13;
  static constexpr size_t kCopyBlockSize = 2048;
  static constexpr int kPriority = 100;
  static constexpr int kDefaultMaxActive = 4;

  CMultiStream();

  // Reads the payload, delivering the sub-objects to their parents in the owner's tree.
  // Without an owner nothing is made. False only when memory runs out.
  bool Read(CChunkStream& stream) override;
  // Writes the payload for the write list. The player serialises no object into its
  // sub-stream, so every sub-stream is closed at once. True.
  bool Write(CChunkStream& stream) override;

  // Objects whose sub-streams Write lays out; not owned.
  void AddToWriteList(CChunkObject* object) { write_list_.push_back(object); }
  void SetMaxActive(int max_active) { max_active_ = max_active; }

 private:
  std::vector<CChunkObject*> write_list_;
  int max_active_ = kDefaultMaxActive;
};

// The writer's packet layout: N, then for each sub-stream j in order a packet of its
// first 13 bytes (or {j, 0} when it is empty), then passes in which up to max_active
// sub-streams at a time send 2048-byte packets and, when they run dry, {j, 0}. The
// sub-streams are read (consumed). Returns the bytes written.
size_t WriteMultiStreamPackets(CChunkStream& stream, std::span<CMemoryStream* const> sub_streams,
                               int max_active);

}  // namespace plenar
