// TQmxWave: the bytes of one RIFF/WAVE sound held in memory, checked to start like a WAVE
// file (the "fmt " chunk straight after "WAVE"), streamed as the binary property "Data"
// (a 32-bit count, then the bytes), loaded and saved from files and streams.
#pragma once

#include <memory>
#include <string>

#include "desktop/controls/object.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/stream.h"

namespace brindle {

using platform::forms::TMemoryStream;
using platform::forms::TStream;

class EInvalidWave : public platform::forms::Exception {
  using Exception::Exception;
};
class EErrorCheckingWave : public platform::forms::Exception {
  using Exception::Exception;
};

class TQmxWave : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxWave, TQmxObject)
  TQmxWave() = default;
  ~TQmxWave() override;

  void Assign(const TPersistent* source) override;
  void DefineProperties(platform::forms::TFiler& filer) override;

  bool IsEmpty() const { return !data_ || data_->Size() == 0; }
  int64_t DataSize() const { return IsEmpty() ? 0 : data_->Size(); }
  TMemoryStream* Data() const { return data_.get(); }
  // Takes ownership of the stream (null: empty), rewinds it and reports the change.
  void SetData(std::unique_ptr<TMemoryStream> data);
  void Clear() { SetData(nullptr); }

  // Reads count bytes and keeps them when they start like a WAVE file; an empty stream
  // clears the wave. Throws EInvalidWave or EErrorCheckingWave (the wave keeps its data)
  // and the stream's read errors.
  void LoadData(int64_t count, TStream& stream);
  // The count, then LoadData; a count of 0 clears the wave.
  void ReadData(TStream& stream);
  // The size as a 32-bit integer, then the bytes.
  void WriteData(TStream& stream);
  void ReadWithSize(TStream& stream) { ReadData(stream); }
  void WriteWithSize(TStream& stream) { WriteData(stream); }
  void ReadCompressed(TStream& stream);
  void WriteCompressed(TStream& stream);
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);
  void LoadFromFile(const std::string& name);
  void SaveToFile(const std::string& name);

  // Whether the bytes start with "RIFF", a size, "WAVE", "fmt " and its length and 14
  // bytes of format; rewinds the stream. A stream too short for that throws
  // EErrorCheckingWave.
  static bool CheckWave(TMemoryStream* stream);

 private:
  std::unique_ptr<TMemoryStream> data_;
};

}  // namespace brindle
