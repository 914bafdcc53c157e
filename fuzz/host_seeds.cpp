// Seeds of the control's fuzz targets: `host_seeds stream DIR` writes persisted streams (a
// control with defaults, one with every property set and an embedded object, one whose
// properties follow skipped bytes); `host_seeds packet DIR` navigation packets (a snapshot
// post, and one with empty texts and no data); `host_seeds requests DIR` a control's session
// of engine server requests; `host_seeds forwarded DIR` forwarded records of each kind;
// `host_seeds cursor DIR` image cursor data (a coloured pointer with its hotspot, and a set
// of a two-colour and a colourless entry).
#include <cstdio>
#include <string>
#include <vector>

#include "player/host/control_persistence.h"
#include "player/host/cursor_set.h"
#include "player/host/engine_wire.h"
#include "player/host/snapshot_sinks.h"
#include "player/render/image_set.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0;
}

std::vector<uint8_t> Saved(const std::vector<uint8_t>& embedded,
                           const plenar::CKorvexProperties& properties) {
  plenar::CMemoryByteStream stream;
  plenar::SaveControlStream(stream, embedded, {320, 240}, properties);
  return stream.Bytes();
}

plenar::PropertyValue Value(plenar::PropertyType type, double number,
                            const char16_t* text = nullptr) {
  plenar::PropertyValue value;
  value.type = type;
  value.number = number;
  if (text) value.text = text;
  return value;
}

bool WriteStreams(const std::string& dir) {
  using namespace plenar;
  CKorvexProperties defaults;
  CKorvexProperties full;
  full.Put(kDispSrc, Value(PropertyType::kText, 0, u"http://h/models/car.kvx"));
  full.Put(kDispAxis, Value(PropertyType::kText, 0, u"1,0,0.5"));
  full.Put(kDispBgColor, Value(PropertyType::kText, 0, u"FF8000"));
  full.Put(kDispPbColor, Value(PropertyType::kText, 0, u"00FF00"));
  full.Put(kDispTarget, Value(PropertyType::kText, 0, u"_blank"));
  full.Put(kDispLink, Value(PropertyType::kText, 0, u"next.htm"));
  full.Put(kDispSpeed, Value(PropertyType::kFloat, 30));
  full.Put(kDispInitRotX, Value(PropertyType::kFloat, 90));
  full.Put(kDispAntiAliasing, Value(PropertyType::kLong, 2));
  full.Put(kDispAntiAliasingDelay, Value(PropertyType::kDouble, 250));
  full.Put(kDispViewFinished, Value(PropertyType::kBool, -1));
  std::vector<uint8_t> skipped = Saved({}, defaults);
  skipped[4] = 4;
  skipped.insert(skipped.begin() + 8, 4, 0xAB);
  const bool ok = WriteFile(dir + "/defaults.bin", Saved({}, defaults)) &&
                  WriteFile(dir + "/full.bin", Saved({'K', 'V', 'X', 'F', 1, 0, 0, 0}, full)) &&
                  WriteFile(dir + "/skipped.bin", skipped);
  return ok;
}

bool WritePackets(const std::string& dir) {
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool ok = WriteFile(dir + "/post.bin",
                            plenar::MakeNavigationPacket({"http://h/up.cgi", "_self", png})) &&
                  WriteFile(dir + "/empty.bin", plenar::MakeNavigationPacket({"", "", {}}));
  return ok;
}

// A control's session as its proxy sends it: window, loader and data, input, view state,
// a snapshot and the release.
bool WriteRequests(const std::string& dir) {
  using namespace plenar;
  const uint8_t object[] = {'K', 'V', 'X', 'F', 1, 0, 0, 0};
  const float spin[3] = {0, 1, 0};
  CWireBuffer session;
  session.U32(kOpAttachWindow).U32(1).Bool(false).Bool(true);
  session.U32(kOpSetObjectUrl).Text("http://h/a.kvx");
  session.U32(kOpCreateLoader).Bool(false).U32(kOpObjectDataRoom);
  session.U32(kOpAppendObjectData).Block(object, sizeof object, kWireObjectLimit);
  session.U32(kOpEndObjectData).U32(kOpStartEngine).U32(kOpResizeView).I32(320).I32(240);
  session.U32(kOpOnMouseDown).I32(5).I32(6).U8(2).I32(1);
  session.U32(kOpOnMouseMove).I32(7).I32(8).U8(2).I32(1);
  session.U32(kOpOnMouseUp).I32(7).I32(8).U8(0).U32(kOpGetFrameCount);
  session.U32(kOpTriggerAction).Text("Spin").Text(nullptr).U32(kOpGetActionStatus).Text("Spin");
  session.U32(kOpWriteViewState).I32(124).Block(spin, sizeof spin, kWireViewStateLimit);
  session.U32(kOpReadViewState).I32(124).I32(12);
  session.U32(kOpSetViewStateString).I32(8).Text("next.htm").U32(kOpGetViewStateString).I32(8);
  session.U32(kOpPause).U8(1).U32(kOpResume).U8(1);
  session.U32(kOpOnWindowMessage).U32(1).U32(953).U32(1).U32(2).U32(1);  // lParam low, high
  session.U32(kOpSetAntiAliasingAndDelay).I32(0).Float(250.0f);
  session.U32(kOpSaveSnapshotPng).Text("/tmp/s.png").U32(kOpReleasePlayer);
  CWireBuffer broken;
  broken.U32(kOpTriggerEvent).U32(3).U8('a').U8('b').U8('c');
  return WriteFile(dir + "/session.bin", session.Bytes()) &&
         WriteFile(dir + "/broken.bin", broken.Bytes());
}

// Records of each kind the server forwards.
bool WriteForwarded(const std::string& dir) {
  using plenar::CForwardedMessage;
  const uint8_t block[] = {1, 0, 0, 0, 9, 9};
  return WriteFile(dir + "/plain.bin", CForwardedMessage::Plain(2000, 1, 2)) &&
         WriteFile(dir + "/text.bin", CForwardedMessage::WithText(2002, 0, "Loading")) &&
         WriteFile(dir + "/texts.bin", CForwardedMessage::WithTexts(2003, "u", "_blank")) &&
         WriteFile(dir + "/block.bin", CForwardedMessage::WithBlock(2148, block));
}

// Image cursor data as the server sends it.
bool WriteCursors(const std::string& dir) {
  using namespace plenar;
  CImageSet pointer;
  pointer.SetName("hand");
  auto* rgb = new CCursorImage;
  rgb->Create(16, 16, 2);
  rgb->SetHotspot(3, 1);
  for (int i = 0; i < 256; ++i) {
    static_cast<CRgbBitmap*>(rgb->GetColourImage())->SetPixel(i % 16, i / 16, i * 0x010203u);
    rgb->GetMask()->SetPixel(i % 16, i / 16, (i / 16 + i % 16) % 5 == 0);
  }
  pointer.AddEntry(rgb);
  CImageSet mixed;
  auto* mono = new CCursorImage;
  mono->Create(9, 7, 1);
  static_cast<CMaskBitmap*>(mono->GetColourImage())->SetPixel(8, 6, 1);
  auto* bare = new CCursorImage;
  bare->Create(3, 3, 0);
  mixed.AddEntry(mono);
  mixed.AddEntry(bare);
  return WriteFile(dir + "/pointer.bin", MakeImageCursorData(7, pointer)) &&
         WriteFile(dir + "/mixed.bin", MakeImageCursorData(-2, mixed));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::string kind = argv[1];
  if (kind == "stream") return WriteStreams(argv[2]) ? 0 : 1;
  if (kind == "packet") return WritePackets(argv[2]) ? 0 : 1;
  if (kind == "requests") return WriteRequests(argv[2]) ? 0 : 1;
  if (kind == "forwarded") return WriteForwarded(argv[2]) ? 0 : 1;
  if (kind == "cursor") return WriteCursors(argv[2]) ? 0 : 1;
  return 1;
}
