/*
 * Holds the fixed codec table and turns it into live codec objects. Layers first put factories
 * into CCodecFactories, then RegisterCodecs walks the table and fills a CCodecList with one object
 * for each row that has a factory. From then on HandleChunk matches chunk tags against the ids in
 * that list, not against the table, so a factory registered later has no effect on a list already
 * built.
 */
#include "player/format/codec_list.h"

#include <algorithm>

#include "player/format/chunk_stream.h"

namespace plenar {
namespace {

// The parameter type takes only arrays of five chars, so a literal that is not four characters
// long fails to compile.
constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

// A row's index is also its slot in CCodecFactories. The numbers after the names are the two
// option bytes and the parameter count, which must agree with the braces: VSWV has count 1 and
// {100}, and its second array element stays 0 and is never passed on.
constexpr CodecDescriptor kDescriptors[] = {
    {T("KSUN"), kCodecKeyframe, "None", "No compression", 0, 0, 0, {}},
    {T("KSPS"), kCodecKeyframe, "Spline", "Cubic fitting keyframe compression", 0, 0, 0, {}},
    {T("KWVS"), kCodecKeyframe, "Wavelet", "Wavelet keyframe compression", 1, 1, 2, {100, 100}},
    {T("VSUC"), kCodecVertexAnimation, "None", "No compression", 0, 0, 0, {}},
    {T("VSUN"),
     kCodecVertexAnimation,
     "None",
     "No compression, precomputed index table",
     0,
     0,
     0,
     {}},
    {T("VSWV"), kCodecVertexAnimation, "Wavelet", "Wavelet compression", 1, 1, 1, {100}},
    {T("VSWO"),
     kCodecVertexAnimation,
     "Optimization",
     "Vertex path optimization, uncompressed",
     1,
     0,
     1,
     {100}},
    {T("VSCK"),
     kCodecVertexAnimation,
     "Cooked",
     "No compression, does not need rematching",
     0,
     0,
     0,
     {}},
    {T("7499"), kCodecSound, "None", "No compression", 1, 1, 0, {}},
    {T("7498"), kCodecSound, "Wavelet", "Wavelet compression", 1, 0, 0, {}},
    {T("7496"), kCodecSound, "Orbatone MBS48", "Tessaly Orbatone MBS48", 1, 0, 0, {}},
    {T("7495"), kCodecSound, "Orbatone MB24", "Tessaly Orbatone MB24", 1, 0, 0, {}},
    {T("7494"), kCodecSound, "Orbatone MBS20", "Tessaly Orbatone MBS20", 1, 0, 0, {}},
    {T("7493"), kCodecSound, "Orbatone MB10", "Tessaly Orbatone MB10", 1, 0, 0, {}},
    {T("7492"), kCodecSound, "Orbatone MB8", "Tessaly Orbatone MB8", 1, 0, 0, {}},
    {T("7491"), kCodecSound, "Orbalect LR24", "Tessaly Orbalect LR24", 1, 0, 0, {}},
    {T("7490"), kCodecSound, "Orbalect LQ36", "Tessaly Orbalect LQ36", 1, 0, 0, {}},
    {T("UMES"), kCodecMesh, "None", "No compression", 1, 1, 0, {}},
    {T("IMES"), kCodecMesh, "Quarrin", "Quarrin compression", 1, 0, 0, {}},
    {T("CMES"), kCodecMesh, "Clone", "Clone compression", 0, 0, 0, {}},
};

// Must equal the size of factories_ in the header, which is indexed by row: a 21st row would index
// past its end.
static_assert(std::size(kDescriptors) == 20);

int DescriptorRow(uint32_t id) {
  for (size_t i = 0; i < std::size(kDescriptors); ++i) {
    if (kDescriptors[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool CCodecEntry::Decode(CChunkStream&, CChunkObject*, int) { return false; }

bool CCodecEntry::AcceptsSound(const CChunkObject*) const { return true; }

void CCodecEntry::QueryInfo(uint32_t* out) const {
  if (out) *out = 0;
}

void CCodecEntry::SetShortName(const char* text) {
  // Null is tested first because a std::string must not be built from a null pointer.
  short_name_ = text ? std::optional<std::string>(text) : std::nullopt;
}

void CCodecEntry::SetLongName(const char* text) {
  long_name_ = text ? std::optional<std::string>(text) : std::nullopt;
}

void CCodecEntry::SetParameters(std::span<const int32_t> parameters) {
  // Keeps at most two values and drops the rest. A shorter list leaves old values behind the
  // count: {7} set over {100, 100} stores {7, 100}, but GetParameters shows only 7.
  parameter_count_ = std::min(parameters.size(), parameters_.size());
  std::copy_n(parameters.begin(), parameter_count_, parameters_.begin());
}

std::span<const CodecDescriptor> CodecDescriptors() { return kDescriptors; }

bool CCodecList::HandleChunk(uint32_t tag, CChunkStream& parent, CChunkObject* target,
                             int argument) {
  // Looked up before the tag is taken, so that a declined tag is still there for the caller.
  CCodecEntry* codec = FindCodec(tag);
  if (!codec) return false;
  parent.TakeTag();
  // The chunk closes when this pointer goes out of scope at the return, so parent is already past
  // it when the caller checks its status.
  auto chunk = CChunkStream::InitOverChunk(parent);
  codec->Decode(*chunk, target, argument);
  return true;
}

CCodecEntry* CCodecList::FindCodec(uint32_t id) const {
  for (CCodecEntry* codec : Items<CCodecEntry>()) {
    if (codec->GetId() == id) return codec;
  }
  return nullptr;
}

CCodecFactories& CCodecFactories::Instance() {
  static CCodecFactories factories;
  return factories;
}

bool CCodecFactories::Register(uint32_t id, CodecFactory factory) {
  const int row = DescriptorRow(id);
  if (row < 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an earlier factory; a null one empties the slot, and RegisterCodecs then skips the
  // row.
  factories_[static_cast<size_t>(row)] = factory;
  return true;
}

// Null means either an id without a row or a row without a factory.
CodecFactory CCodecFactories::Find(uint32_t id) const {
  const int row = DescriptorRow(id);
  if (row < 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  return factories_[static_cast<size_t>(row)];
}

int RegisterCodecs(CCodecList& list, const CCodecFactories& factories) {
  int appended = 0;
  for (const CodecDescriptor& row : kDescriptors) {
    const CodecFactory factory = factories.Find(row.id);
    if (!factory) continue;
    std::unique_ptr<CCodecEntry> codec = factory(row.id);
    if (!codec) continue;
    // The row's values overwrite the ones the object was constructed with, such as the default
    // options {1, 0}.
    codec->SetId(row.id);
    codec->SetCategory(row.category);
    codec->SetShortName(row.short_name);
    codec->SetLongName(row.long_name);
    codec->SetOptions(row.option1, row.option2);
    codec->SetParameters(std::span(row.parameters.data(), row.parameter_count));
    list.Append(codec.release());
    ++appended;
  }
  return appended;
}

}  // namespace plenar
