/*
 * Runs one script of writes, seeks and reads over a memory stream and a file stream, then checks
 * what each kind does beyond it, and tests a property bag separately. RoundTrip needs an empty
 * read-write stream at position 0. It leaves the three bytes 012 behind, and both stream tests go
 * on to check them, one through MemoryStreamBytes and the other by reopening the file.
 */
#include "platform/com/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com/memory.h"
#include "platform/com/persist.h"

namespace platform::com {
namespace {

// Writes, seeks and reads back through any read-write stream.
void RoundTrip(IStream* stream) {
  // The array has eleven bytes with its NUL, so the length of 10 is passed by hand to keep the
  // terminator out of the stream.
  const char text[] = "0123456789";
  ASSERT_EQ(WriteExact(stream, text, 10), S_OK);
  // Starts at a value no seek here produces, so the check proves Seek stored the position: 10 - 4
  // = 6.
  uint64_t position = 99;
  ASSERT_EQ(stream->Seek(-4, STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position, 6u);
  char buffer[8] = {};
  ULONG read = 0;
  EXPECT_EQ(stream->Read(buffer, 8, &read), S_FALSE);  // only 4 left
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(stream->Read(buffer, 1, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  // The size is 10, so this asks for position -1.
  EXPECT_EQ(stream->Seek(-11, STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->Seek(0, 7, nullptr), STG_E_INVALIDFUNCTION);
  // Writing past the end leaves a zero gap.
  ASSERT_EQ(stream->Seek(12, STREAM_SEEK_SET, nullptr), S_OK);
  // Bytes 10 and 11 become the gap and x lands at 12, which makes the size 13.
  ASSERT_EQ(WriteExact(stream, "x", 1), S_OK);
  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize, 13u);
  ASSERT_EQ(stream->Seek(9, STREAM_SEEK_SET, nullptr), S_OK);
  // Filled with ones so that the zeros compared below must have come from the stream.
  char tail[4] = {1, 1, 1, 1};
  ASSERT_EQ(ReadExact(stream, tail, 4), S_OK);
  EXPECT_EQ(std::string(tail, 4), std::string("9\0\0x", 4));
  // The last read ended at 13, the end, so Read's S_FALSE has to come back as a failure.
  EXPECT_EQ(ReadExact(stream, tail, 1), STG_E_READFAULT);
  ASSERT_EQ(stream->SetSize(3), S_OK);
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize, 3u);
}

TEST(StreamTest, MemoryStreamRoundTrips) {
  ComPtr<IStream> stream = ComPtr<IStream>::Adopt(CreateMemoryStream());
  ASSERT_TRUE(stream);
  RoundTrip(stream.Get());
  EXPECT_EQ(MemoryStreamBytes(stream.Get()), (std::vector<uint8_t>{'0', '1', '2'}));

  // A clone shares the bytes and keeps its own position.
  ComPtr<IStream> seeded = ComPtr<IStream>::Adopt(CreateMemoryStream("abcdef", 6));
  ASSERT_EQ(seeded->Seek(2, STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IStream> clone;
  ASSERT_EQ(seeded->Clone(clone.Put()), S_OK);
  char c = 0;
  // The clone starts at the position seeded had when cloned, 2, so it reads c and then writes over
  // d at 3.
  ASSERT_EQ(ReadExact(clone.Get(), &c, 1), S_OK);
  EXPECT_EQ(c, 'c');
  ASSERT_EQ(WriteExact(clone.Get(), "D", 1), S_OK);
  // The clone's read and write did not move seeded, which still stands at 2.
  ASSERT_EQ(seeded->Seek(3, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(ReadExact(seeded.Get(), &c, 1), S_OK);
  EXPECT_EQ(c, 'D');

  ComPtr<IStream> copy = ComPtr<IStream>::Adopt(CreateMemoryStream());
  uint64_t read = 0, written = 0;
  // CopyTo starts at the current position, which is 4 after the last read; without the rewind only
  // e and f would be copied.
  ASSERT_EQ(seeded->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(seeded->CopyTo(copy.Get(), 100, &read, &written), S_OK);
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(MemoryStreamBytes(copy.Get()), (std::vector<uint8_t>{'a', 'b', 'c', 'D', 'e', 'f'}));
  EXPECT_TRUE(QueryAs<ISequentialStream>(copy.Get()));
  // Seeking to 2 GiB succeeds because it stores nothing; the write is what meets the 1 GiB limit.
  // The shift is done in 64 bits because the result does not fit an int.
  EXPECT_EQ(copy->Seek(int64_t{2} << 30, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(copy->Write("x", 1, nullptr), STG_E_MEDIUMFULL);
}

TEST(StreamTest, FileStreamRoundTrips) {
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::string path = ::testing::TempDir() + "com_stream_test_" + std::to_string(::getpid());
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateFileStream(path, STGM_READ, stream.Put()), STG_E_FILENOTFOUND);
  ASSERT_EQ(CreateFileStream(path, STGM_READWRITE | STGM_CREATE, stream.Put()), S_OK);
  RoundTrip(stream.Get());
  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_EQ(Utf16ToUtf8(stat.pwcsName), path);
  CoTaskMemFree(stat.pwcsName);
  stream.Reset();

  // Opened without STGM_CREATE, so the bytes RoundTrip left are still there.
  ASSERT_EQ(CreateFileStream(path, STGM_READ, stream.Put()), S_OK);
  char buffer[4] = {};
  ASSERT_EQ(ReadExact(stream.Get(), buffer, 3), S_OK);
  EXPECT_EQ(std::string(buffer, 3), "012");
  EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
  // Put drops the reading stream's reference before the call is made.
  EXPECT_EQ(CreateFileStream(path, STGM_READ | STGM_CREATE, stream.Put()), STG_E_INVALIDPARAMETER);
  std::filesystem::remove(path);
}

// Records what the bag reports.
class Log final : public ComObject<Log, IErrorLog> {
 public:
  HRESULT AddError(const OLECHAR* name, EXCEPINFO* info) override {
    errors.push_back(Utf16ToUtf8(name) + " " + FormatHresult(info->scode));
    return S_OK;
  }
  std::vector<std::string> errors;
};

TEST(PropertyBagTest, ReadsByNameIgnoringCaseInTheAskedType) {
  auto bag = MakeComObject<MemoryPropertyBag>();
  bag->SetText("SRC", "scene.kvx");
  bag->SetText("Speed", "30");
  bag->SetText("bgcolor", "FF8000");
  bag->SetText("speed", "45");  // replaces, keeps the first spelling and place
  ASSERT_EQ(bag->Entries().size(), 3u);
  EXPECT_EQ(bag->Entries()[1].first, "Speed");

  auto log = MakeComObject<Log>();
  Variant value;
  // The type set beforehand is the one asked for, so the text 45 comes back as a float.
  value.vt = VT_R4;
  ASSERT_EQ(bag->Read(u"SPEED", &value, log.Get()), S_OK);
  EXPECT_EQ(value.vt, VT_R4);
  EXPECT_EQ(value.fltVal, 45.0f);

  Variant as_is;
  ASSERT_EQ(bag->Read(u"src", &as_is, nullptr), S_OK);
  EXPECT_EQ(VariantToDisplayText(as_is), "scene.kvx");

  Variant number;
  number.vt = VT_I4;
  // FF8000 is not a decimal number, so the conversion fails. The log gets the name as the caller
  // spelled it, not the stored bgcolor.
  EXPECT_EQ(bag->Read(u"BGCOLOR", &number, log.Get()), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(log->errors, (std::vector<std::string>{"BGCOLOR 0x80020005"}));
  Variant missing;
  EXPECT_EQ(bag->Read(u"LINK", &missing, log.Get()), E_INVALIDARG);

  Variant written = Variant::Bool(true);
  ASSERT_EQ(bag->Write(u"DisableHW", &written), S_OK);
  // A new name goes after the existing entries, so it is found at the back.
  EXPECT_EQ(VariantToDisplayText(bag->Entries().back().second), "true");
  EXPECT_TRUE(bag->Remove("DISABLEHW"));
  EXPECT_FALSE(bag->Remove("DisableHW"));
}

}  // namespace
}  // namespace platform::com
