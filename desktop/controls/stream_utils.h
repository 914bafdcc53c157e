// The blobs that the library's list items store inside their data, optionally
// compressed, and the framing of compressed streams. Integers are little-endian.
//
// Compressed stream: a 32-bit total (the bytes that follow), then blocks, each a 32-bit
// length and an LZRW block of at most 32781 input bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/filer.h"
#include "platform/forms/graphics.h"
#include "platform/forms/stream.h"
#include "platform/forms/string_list.h"

namespace brindle {

using platform::forms::TMemoryStream;
using platform::forms::TStream;

class TQmxWave;

void WriteInteger(TStream& stream, int32_t value);
void WriteByte(TStream& stream, uint8_t value);
// At most the first 255 bytes.
void WriteShortString(TStream& stream, std::string_view text);
// Each throws EReadError on a short stream.
int32_t ReadInteger(TStream& stream);
uint8_t ReadByte(TStream& stream);
std::string ReadShortString(TStream& stream);

// Compresses count bytes from the source's position into dest (at its position); throws
// EReadError when the source holds fewer.
void CompressStream(TMemoryStream& source, TStream& dest, int64_t count);
// Appends the expansion of a compressed stream to dest, taking the decoded bytes from
// budget before they are made; null: the budget of the load under way on this thread
// (TQmxDecodeScope). Throws EReadError for a short or damaged stream (a total past the
// stream's end, a block over 32782 bytes, one that does not decode), for one that decodes
// past the budget, and when no load's budget is in force.
void DecompressStream(TStream& source, TMemoryStream& dest,
                      platform::base::DecodeBudget* budget = nullptr);

// While it lives, the decoders on this thread take from budget, unless an outer scope
// already gives one: a load joins the budget of the load it is part of.
using TQmxDecodeScope = platform::forms::TDecodeScope;

void WriteStrings(TStream& stream, const platform::forms::TStrings& list, bool compressed);
void ReadStrings(TStream& stream, platform::forms::TStrings& list, bool compressed);

// colours: -1 the framework's own form, 2, 16 or 256 a bitmap file of that depth.
void WriteBitmap(TStream& stream, platform::forms::TBitmap& bitmap, bool compressed,
                 int colours);
void ReadBitmap(TStream& stream, platform::forms::TBitmap& bitmap, bool compressed);

void WriteWave(TStream& stream, TQmxWave& wave, bool compressed);
void ReadWave(TStream& stream, TQmxWave& wave, bool compressed);

// A bitmap file of the image at 1, 4 or 8 bits for colours 2, 16 or 256, or the image's
// own depth for 0 (16 and 32 bits become 24), preceded by its 32-bit length when asked.
// Throws Exception "Bitmap image is not valid" for a null image.
void WriteDibFile(TStream& stream, const platform::gdi::BitmapRef& image,
                  const platform::gdi::PaletteRef& palette, int colours, bool with_length);
// The file without length, rewound; monochrome bitmaps always with 2 colours.
void DibToMemoryStream(TMemoryStream& stream, platform::forms::TBitmap& bitmap, int colours);

}  // namespace brindle
