#include "desktop/controls/wave.h"

#include <cstring>
#include <vector>

#include "desktop/controls/stream_utils.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

namespace {
constexpr char kOpenError[] = "Cannot open file";
}

const ClassInfo& TQmxWave::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxWave>("TQmxWave").Build();
  return info;
}

// Stopping a playing memory sound has nothing to stop here: no sound plays from it.
TQmxWave::~TQmxWave() = default;

void TQmxWave::SetData(std::unique_ptr<TMemoryStream> data) {
  data_ = std::move(data);
  if (data_) data_->SetPosition(0);
  DoChange();
}

bool TQmxWave::CheckWave(TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0) return false;
  // "RIFF", size, "WAVE", "fmt ", length, 12 bytes of format, block alignment.
  constexpr int64_t kHeader = 4 + 4 + 4 + 4 + 4 + 12 + 2;
  if (stream->Size() < kHeader) {
    stream->SetPosition(0);
    throw EErrorCheckingWave(std::string("GetWaveData: ") + kOpenError);
  }
  const uint8_t* p = stream->Memory();
  const bool ok = std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0 &&
                  std::memcmp(p + 12, "fmt ", 4) == 0;
  stream->SetPosition(0);
  return ok;
}

void TQmxWave::LoadData(int64_t count, TStream& stream) {
  if (stream.Size() == 0) {
    Clear();
    return;
  }
  if (count < 0 || count > stream.Remaining())
    throw platform::forms::EReadError(platform::forms::kSReadError);
  auto data = std::make_unique<TMemoryStream>();
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  stream.ReadBuffer(bytes.data(), count);
  data->WriteBuffer(bytes.data(), count);
  if (!CheckWave(data.get())) throw EInvalidWave(ClassName() + ": " + kOpenError);
  SetData(std::move(data));
}

void TQmxWave::ReadData(TStream& stream) {
  const int32_t count = ReadInteger(stream);
  // A stored count of 0 is an empty wave, as WriteData writes it.
  if (count == 0) {
    Clear();
    return;
  }
  LoadData(count, stream);
}

void TQmxWave::WriteData(TStream& stream) {
  if (!data_) data_ = std::make_unique<TMemoryStream>();
  WriteInteger(stream, static_cast<int32_t>(data_->Size()));
  stream.WriteBuffer(data_->Memory(), data_->Size());
}

void TQmxWave::ReadCompressed(TStream& stream) {
  TMemoryStream expanded;
  DecompressStream(stream, expanded);
  expanded.SetPosition(0);
  LoadFromStream(expanded);
}

void TQmxWave::WriteCompressed(TStream& stream) {
  TMemoryStream bytes;
  SaveToStream(bytes);
  bytes.SetPosition(0);
  CompressStream(bytes, stream, bytes.Size());
}

void TQmxWave::LoadFromStream(TStream& stream) { LoadData(stream.Remaining(), stream); }

void TQmxWave::SaveToStream(TStream& stream) {
  if (data_ && data_->Size() > 0) stream.WriteBuffer(data_->Memory(), data_->Size());
}

void TQmxWave::LoadFromFile(const std::string& name) {
  platform::forms::TFileStream file(name, platform::forms::fmOpenRead);
  LoadData(file.Size(), file);
}

void TQmxWave::SaveToFile(const std::string& name) {
  platform::forms::TFileStream file(name, platform::forms::fmCreate);
  SaveToStream(file);
}

void TQmxWave::Assign(const TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  if (const auto* w = dynamic_cast<const TQmxWave*>(source)) {
    if (w == this) return;
    auto copy = std::make_unique<TMemoryStream>();
    if (w->data_) copy->WriteBuffer(w->data_->Memory(), w->data_->Size());
    copy->SetPosition(0);
    data_ = std::move(copy);
    if (w->data_) w->data_->SetPosition(0);
    DoChange();
    return;
  }
  TQmxObject::Assign(source);
}

void TQmxWave::DefineProperties(platform::forms::TFiler& filer) {
  TQmxObject::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); },
      data_ != nullptr);
}

}  // namespace brindle
