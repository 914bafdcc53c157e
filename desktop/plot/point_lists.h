// The point lists behind a plot channel: four kinds trading memory for features, each
// keeping its points in one contiguous block of Capacity records, optionally as a ring
// buffer of fixed size whose newest point overwrites the oldest. A ring's block grows as
// its points arrive, up to the ring's size: a large ring costs memory only once filled.
//
//   kind                           record (bytes)  holds
//   TgPlotDataCompactIntervalList   4              Y (float); X = StartX + i * IntervalX
//   TgPlotDataCompactList           8              X, Y (float)
//   TgPlotDataNullList             24              X, Y (double), flag word
//   TgPlotDataFullList            136              X, Y, flags, high/low/open/close, and
//                                                  every drawing attribute per point
//
// Points are addressed by logical index, 0 the oldest kept. In a ring that has wrapped,
// logical index 0 sits at storage slot RingStart, so the block holds the points as two
// runs: slots RingStart .. Count-1 (the older) and 0 .. RingStart-1 (the newer). Drawing
// and statistics walk those runs directly through the concrete kind (Dispatch and
// ForEachPoint below); the virtual per-index operations are for occasional access.
//
// The lists are plain data owned by their channel: no painting, no events, no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/forms/colors.h"
#include "platform/forms/graphics.h"
#include "platform/forms/persistent.h"

namespace brindle {

namespace pf = platform::forms;

enum TgPlotDataStyle { gpdsStandard, gpdsCompact, gpdsCompactInterval, gpdsFullFeature };
KVX_FORMS_ENUM(TgPlotDataStyle, gpdsStandard, gpdsCompact, gpdsCompactInterval, gpdsFullFeature)

enum TgPlotLineStyle { gplsSolid, gplsDash, gplsDot, gplsDashDot, gplsDashDotDot };
KVX_FORMS_ENUM(TgPlotLineStyle, gplsSolid, gplsDash, gplsDot, gplsDashDot, gplsDashDotDot)

enum TgPlotMarkerStyle {
  gpmsCircle,
  gpmsSquare,
  gpmsDiamond,
  gpmsCross,
  gpmsPlus,
  gpmsTriangleUp,
  gpmsTriangleDown,
  gpmsTriangleLeft,
  gpmsTriangleRight,
  gpmsVerticalLine,
  gpmsHorizontalLine,
  gpmsCharacter
};
KVX_FORMS_ENUM(TgPlotMarkerStyle, gpmsCircle, gpmsSquare, gpmsDiamond, gpmsCross, gpmsPlus,
               gpmsTriangleUp, gpmsTriangleDown, gpmsTriangleLeft, gpmsTriangleRight,
               gpmsVerticalLine, gpmsHorizontalLine, gpmsCharacter)

// A channel's drawing attributes: the list-wide defaults, and (full kind) each point's own
// copy. Styles, booleans and the marker character are one byte each, as stored per point.
struct TgPlotDataAttributes {
  pf::TColor Color = 0;
  int32_t TraceLineWidth = 0;
  uint8_t TraceLineStyle = gplsSolid;
  bool MarkersVisible = false;
  int32_t MarkersSize = 0;
  uint8_t MarkersStyle = gpmsCircle;
  pf::TColor MarkersPenColor = 0;
  int32_t MarkersPenWidth = 0;
  uint8_t MarkersPenStyle = pf::psSolid;
  pf::TColor MarkersBrushColor = 0;
  uint8_t MarkersBrushStyle = pf::bsSolid;
  char MarkersCharacter = 0;  // 0: none
  bool BarVisible = true;
  double BarReference = 0.0;
  double BarWidth = 0.0;
  pf::TColor BarPenColor = 0;
  int32_t BarPenWidth = 0;
  uint8_t BarPenStyle = pf::psSolid;
  pf::TColor BarBrushColor = 0;
  uint8_t BarBrushStyle = pf::bsSolid;
};

// The stored records, one per point.
struct TgPlotIntervalPoint {
  float Y;
};
struct TgPlotCompactPoint {
  float X, Y;
};
struct TgPlotNullPoint {
  // Flag word: bit 0 null, bit 1 empty, bit 2 marker visible, bits 3..6 marker style.
  static constexpr uint16_t kNull = 1, kEmpty = 2, kMarkerVisible = 4;
  static constexpr int kMarkerStyleShift = 3;
  static constexpr uint16_t kMarkerStyleMask = 0xF << kMarkerStyleShift;
  double X, Y;
  uint16_t Flags;
};
struct TgPlotFullPoint {
  double X, Y;
  bool Null, Empty;
  double High, Low, Open, Close;
  TgPlotDataAttributes Attributes;
};

// Running statistics of a channel. The sums are long double so that long recordings keep
// their means: a double sum stops moving once it dwarfs each new value.
struct TgPlotDataStatistics {
  int32_t Count = 0;
  double XMin = 1e300, XMax = -1e300, XMean = 0;
  double YMin = 1e300, YMax = -1e300, YMean = 0;
  long double XSum = 0, YSum = 0;

  void Reset() { *this = TgPlotDataStatistics(); }
  // Folds one point in and updates both means.
  void Add(double x, double y);
};

class TgPlotDataIntervalList;

// The abstract list. Index arguments are logical; every per-index operation throws
// pf::Exception "Index out of Bounds" outside 0 .. Count - 1.
class TgPlotDataCustomList : public pf::TObject {
 public:
  ~TgPlotDataCustomList() override;

  virtual double GetX(int32_t index) const = 0;
  virtual double GetY(int32_t index) const = 0;
  virtual bool GetEmpty(int32_t index) const;
  virtual bool GetNull(int32_t index) const;
  virtual double GetHigh(int32_t index) const;
  virtual double GetLow(int32_t index) const;
  virtual double GetOpen(int32_t index) const;
  virtual double GetClose(int32_t index) const;
  virtual void SetX(int32_t index, double value) = 0;
  virtual void SetY(int32_t index, double value) = 0;
  virtual void SetEmpty(int32_t index, bool value);
  virtual void SetNull(int32_t index, bool value);
  virtual void SetHigh(int32_t index, double value);
  virtual void SetLow(int32_t index, double value);
  virtual void SetOpen(int32_t index, double value);
  virtual void SetClose(int32_t index, double value);

  // Per-point drawing attributes; the base answers the list-wide default for any valid
  // index and ignores setting.
  virtual const TgPlotDataAttributes& GetAttributes(int32_t index) const;
  virtual void SetAttributes(int32_t index, const TgPlotDataAttributes& value);
  virtual bool GetMarkersVisible(int32_t index) const;
  virtual TgPlotMarkerStyle GetMarkersStyle(int32_t index) const;
  virtual void SetMarkersVisible(int32_t index, bool value);
  virtual void SetMarkersStyle(int32_t index, TgPlotMarkerStyle value);

  // One getter and setter per attribute, through the two above (GetColor, SetColor, ...).
#define KVX_PLOT_POINT_ATTRIBUTE(Type, Name)                                                   \
  Type Get##Name(int32_t index) const { return static_cast<Type>(GetAttributes(index).Name); } \
  void Set##Name(int32_t index, Type value) {                                                  \
    TgPlotDataAttributes a = GetAttributes(index);                                             \
    a.Name = static_cast<decltype(a.Name)>(value);                                             \
    SetAttributes(index, a);                                                                   \
  }
  KVX_PLOT_POINT_ATTRIBUTE(pf::TColor, Color)
  KVX_PLOT_POINT_ATTRIBUTE(int32_t, TraceLineWidth)
  KVX_PLOT_POINT_ATTRIBUTE(TgPlotLineStyle, TraceLineStyle)
  KVX_PLOT_POINT_ATTRIBUTE(int32_t, MarkersSize)
  KVX_PLOT_POINT_ATTRIBUTE(pf::TColor, MarkersPenColor)
  KVX_PLOT_POINT_ATTRIBUTE(int32_t, MarkersPenWidth)
  KVX_PLOT_POINT_ATTRIBUTE(pf::TPenStyle, MarkersPenStyle)
  KVX_PLOT_POINT_ATTRIBUTE(pf::TColor, MarkersBrushColor)
  KVX_PLOT_POINT_ATTRIBUTE(pf::TBrushStyle, MarkersBrushStyle)
  KVX_PLOT_POINT_ATTRIBUTE(char, MarkersCharacter)
  KVX_PLOT_POINT_ATTRIBUTE(bool, BarVisible)
  KVX_PLOT_POINT_ATTRIBUTE(double, BarReference)
  KVX_PLOT_POINT_ATTRIBUTE(double, BarWidth)
  KVX_PLOT_POINT_ATTRIBUTE(pf::TColor, BarPenColor)
  KVX_PLOT_POINT_ATTRIBUTE(int32_t, BarPenWidth)
  KVX_PLOT_POINT_ATTRIBUTE(pf::TPenStyle, BarPenStyle)
  KVX_PLOT_POINT_ATTRIBUTE(pf::TColor, BarBrushColor)
  KVX_PLOT_POINT_ATTRIBUTE(pf::TBrushStyle, BarBrushStyle)
#undef KVX_PLOT_POINT_ATTRIBUTE

  // Frees the point block; Count and Capacity become 0.
  virtual void FreeStorage();
  // Appends a point and returns its logical index (Count - 1 afterwards, also when a full
  // ring overwrote its oldest point). Growth beyond MaxDataPoints throws as SetCapacity.
  virtual int32_t AddXY(double x, double y) = 0;
  // Count and RingStart to 0; outside ring mode the storage is freed, a ring keeps its size.
  virtual void Clear();
  // Reallocates to n points, keeping the oldest min(Count, n); throws pf::Exception
  // "Exceed Maximum List Size" beyond MaxDataPoints (or below 0). In ring mode n is also
  // the ring's size.
  virtual void SetCapacity(int32_t n);
  // Drops the n oldest points; throws pf::Exception "Delete size out of Range" unless
  // 0 <= n < Count (the interval kind allows n = Count).
  virtual void DeleteOldest(int32_t n);
  struct Point {
    double X, Y;
    bool Empty, Null;
  };
  virtual Point GetPoint(int32_t index) const = 0;

  // 0 leaves ring mode keeping the points; a positive size keeps the newest Size points
  // in a ring of that size (the block shrinks to fit it but grows only as points arrive).
  // A wrapped ring is put back in order first, so no change of size loses more than the
  // points that no longer fit. Throws as SetCapacity beyond MaxDataPoints.
  void SetRingBufferSize(int32_t size);
  int32_t GetRingBufferSize() const { return ring_mode_ ? ring_size_ : 0; }
  int64_t GetMemorySize() const { return int64_t{data_point_size_} * capacity_; }

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  int32_t RingStart() const { return ring_start_; }
  bool RingMode() const { return ring_mode_; }
  int32_t DataPointSize() const { return data_point_size_; }
  int32_t MaxDataPoints() const { return 2147483647 / data_point_size_; }
  TgPlotDataStyle Style() const { return style_; }

  // The list-wide attributes; the channel's properties read and write them here.
  TgPlotDataAttributes& Defaults() { return defaults_; }
  const TgPlotDataAttributes& Defaults() const { return defaults_; }

  // Storage slot of a logical index; throws "Index out of Bounds" outside the points.
  int32_t Slot(int32_t index) const;

  // Calls f with the list as its concrete kind, so that loops over points inline.
  template <class F>
  decltype(auto) Dispatch(F&& f) const;

 protected:
  TgPlotDataCustomList(TgPlotDataStyle style, int32_t data_point_size);

  // The slot range [first, first + count) of the points from logical index `from` on, as
  // at most two runs; returns how many runs were written.
  struct Run {
    int32_t FirstSlot, Count, FirstIndex;
  };
  int SlotRuns(int32_t from, int32_t to, Run runs[2]) const;

  // The slot the next point goes to, after growing or advancing the ring; bumps Count
  // unless a full ring overwrites its oldest point.
  int32_t NextSlot();
  // Puts a wrapped ring back in order (RingStart 0).
  void Unwrap();
  // Reallocates the block to n records (n within 0..MaxDataPoints), keeping the oldest.
  void Reallocate(int32_t n);
  // Throws pf::Exception(message) unless 0 <= n <= limit; then drops the n oldest points.
  void DropOldest(int32_t n, int32_t limit, const char* message);

  std::byte* block_ = nullptr;

 private:
  TgPlotDataStyle style_;
  int32_t data_point_size_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t ring_start_ = 0;
  int32_t ring_size_ = 0;  // in ring mode; the block holds at most this many
  bool ring_mode_ = false;
  TgPlotDataAttributes defaults_;
};

// The shared part of the four kinds: the typed view of the block and the run walk.
template <class Record>
class TgPlotDataBlockList : public TgPlotDataCustomList {
 public:
  using RecordType = Record;

  // Calls f(index, record) for the logical indexes from..to (inclusive, clamped to the
  // points), oldest first, walking a wrapped ring as two runs.
  template <class F>
  void ForEachRecord(int32_t from, int32_t to, F&& f) const {
    Run runs[2];
    const int n = SlotRuns(from, to, runs);
    for (int r = 0; r < n; ++r) {
      const Record* p = Records() + runs[r].FirstSlot;
      for (int32_t k = 0; k < runs[r].Count; ++k) f(runs[r].FirstIndex + k, p[k]);
    }
  }

 protected:
  TgPlotDataBlockList(TgPlotDataStyle style) : TgPlotDataCustomList(style, sizeof(Record)) {}
  Record* Records() { return reinterpret_cast<Record*>(block_); }
  const Record* Records() const { return reinterpret_cast<const Record*>(block_); }
  Record& At(int32_t index) { return Records()[Slot(index)]; }
  const Record& At(int32_t index) const { return Records()[Slot(index)]; }
};

class TgPlotDataIntervalList final : public TgPlotDataBlockList<TgPlotIntervalPoint> {
 public:
  TgPlotDataIntervalList() : TgPlotDataBlockList(gpdsCompactInterval) {}
  double StartX() const { return start_x_; }
  double IntervalX() const { return interval_x_; }

  double GetX(int32_t index) const override {
    Slot(index);  // bounds
    return XOf(index);
  }
  double GetY(int32_t index) const override { return At(index).Y; }
  // Throws pf::Exception "Data Style does not support setting X-Value".
  void SetX(int32_t index, double value) override;
  void SetY(int32_t index, double value) override { At(index).Y = static_cast<float>(value); }
  int32_t AddXY(double x, double y) override;
  void Clear() override;
  void DeleteOldest(int32_t n) override;
  Point GetPoint(int32_t index) const override { return {GetX(index), GetY(index), false, false}; }

  // Walk: f(index, x, y, null, empty).
  template <class F>
  void ForEachPoint(int32_t from, int32_t to, F&& f) const {
    ForEachRecord(from, to, [&](int32_t i, const TgPlotIntervalPoint& p) {
      f(i, XOf(i), static_cast<double>(p.Y), false, false);
    });
  }

 private:
  double XOf(int32_t index) const {
    return static_cast<double>(static_cast<long double>(index) * interval_x_ + start_x_);
  }
  double start_x_ = 0.0;
  double interval_x_ = -1.0;
};
using TgPlotDataCompactIntervalList = TgPlotDataIntervalList;

class TgPlotDataCompactList final : public TgPlotDataBlockList<TgPlotCompactPoint> {
 public:
  TgPlotDataCompactList() : TgPlotDataBlockList(gpdsCompact) {}
  double GetX(int32_t index) const override { return At(index).X; }
  double GetY(int32_t index) const override { return At(index).Y; }
  void SetX(int32_t index, double value) override { At(index).X = static_cast<float>(value); }
  void SetY(int32_t index, double value) override { At(index).Y = static_cast<float>(value); }
  int32_t AddXY(double x, double y) override;
  Point GetPoint(int32_t index) const override;

  template <class F>
  void ForEachPoint(int32_t from, int32_t to, F&& f) const {
    ForEachRecord(from, to, [&](int32_t i, const TgPlotCompactPoint& p) {
      f(i, static_cast<double>(p.X), static_cast<double>(p.Y), false, false);
    });
  }
};

class TgPlotDataNullList final : public TgPlotDataBlockList<TgPlotNullPoint> {
 public:
  TgPlotDataNullList() : TgPlotDataBlockList(gpdsStandard) {}
  double GetX(int32_t index) const override { return At(index).X; }
  double GetY(int32_t index) const override { return At(index).Y; }
  bool GetEmpty(int32_t index) const override { return At(index).Flags & TgPlotNullPoint::kEmpty; }
  bool GetNull(int32_t index) const override { return At(index).Flags & TgPlotNullPoint::kNull; }
  void SetX(int32_t index, double value) override { At(index).X = value; }
  void SetY(int32_t index, double value) override { At(index).Y = value; }
  void SetEmpty(int32_t index, bool value) override;
  void SetNull(int32_t index, bool value) override;
  bool GetMarkersVisible(int32_t index) const override;
  TgPlotMarkerStyle GetMarkersStyle(int32_t index) const override;
  void SetMarkersVisible(int32_t index, bool value) override;
  void SetMarkersStyle(int32_t index, TgPlotMarkerStyle value) override;
  int32_t AddXY(double x, double y) override;
  Point GetPoint(int32_t index) const override;

  template <class F>
  void ForEachPoint(int32_t from, int32_t to, F&& f) const {
    ForEachRecord(from, to, [&](int32_t i, const TgPlotNullPoint& p) {
      f(i, p.X, p.Y, (p.Flags & TgPlotNullPoint::kNull) != 0,
        (p.Flags & TgPlotNullPoint::kEmpty) != 0);
    });
  }
};

class TgPlotDataFullList final : public TgPlotDataBlockList<TgPlotFullPoint> {
 public:
  TgPlotDataFullList() : TgPlotDataBlockList(gpdsFullFeature) {}
  double GetX(int32_t index) const override { return At(index).X; }
  double GetY(int32_t index) const override { return At(index).Y; }
  bool GetEmpty(int32_t index) const override { return At(index).Empty; }
  bool GetNull(int32_t index) const override { return At(index).Null; }
  double GetHigh(int32_t index) const override { return At(index).High; }
  double GetLow(int32_t index) const override { return At(index).Low; }
  double GetOpen(int32_t index) const override { return At(index).Open; }
  double GetClose(int32_t index) const override { return At(index).Close; }
  void SetX(int32_t index, double value) override { At(index).X = value; }
  void SetY(int32_t index, double value) override { At(index).Y = value; }
  void SetEmpty(int32_t index, bool value) override { At(index).Empty = value; }
  void SetNull(int32_t index, bool value) override { At(index).Null = value; }
  void SetHigh(int32_t index, double value) override { At(index).High = value; }
  void SetLow(int32_t index, double value) override { At(index).Low = value; }
  void SetOpen(int32_t index, double value) override { At(index).Open = value; }
  void SetClose(int32_t index, double value) override { At(index).Close = value; }
  const TgPlotDataAttributes& GetAttributes(int32_t index) const override {
    return At(index).Attributes;
  }
  void SetAttributes(int32_t index, const TgPlotDataAttributes& value) override {
    At(index).Attributes = value;
  }
  bool GetMarkersVisible(int32_t index) const override {
    return At(index).Attributes.MarkersVisible;
  }
  TgPlotMarkerStyle GetMarkersStyle(int32_t index) const override {
    return static_cast<TgPlotMarkerStyle>(At(index).Attributes.MarkersStyle);
  }
  void SetMarkersVisible(int32_t index, bool value) override {
    At(index).Attributes.MarkersVisible = value;
  }
  void SetMarkersStyle(int32_t index, TgPlotMarkerStyle value) override {
    At(index).Attributes.MarkersStyle = static_cast<uint8_t>(value);
  }
  // Throws pf::Exception "Delete Size Out Of Range".
  void DeleteOldest(int32_t n) override;
  int32_t AddXY(double x, double y) override;
  Point GetPoint(int32_t index) const override;

  template <class F>
  void ForEachPoint(int32_t from, int32_t to, F&& f) const {
    ForEachRecord(from, to,
                  [&](int32_t i, const TgPlotFullPoint& p) { f(i, p.X, p.Y, p.Null, p.Empty); });
  }
};

static_assert(sizeof(TgPlotIntervalPoint) == 4);
static_assert(sizeof(TgPlotCompactPoint) == 8);
static_assert(sizeof(TgPlotNullPoint) == 24);
static_assert(sizeof(TgPlotFullPoint) == 136);

template <class F>
decltype(auto) TgPlotDataCustomList::Dispatch(F&& f) const {
  switch (style_) {
    case gpdsCompactInterval:
      return f(static_cast<const TgPlotDataIntervalList&>(*this));
    case gpdsCompact:
      return f(static_cast<const TgPlotDataCompactList&>(*this));
    case gpdsFullFeature:
      return f(static_cast<const TgPlotDataFullList&>(*this));
    case gpdsStandard:
    default:
      return f(static_cast<const TgPlotDataNullList&>(*this));
  }
}

// A new empty list of the kind a DataStyle selects.
TgPlotDataCustomList* CreatePlotDataList(TgPlotDataStyle style);

// Statistics over every point that is neither null nor empty; means 0 when none counts.
TgPlotDataStatistics RecalcStatistics(const TgPlotDataCustomList& list);

}  // namespace brindle
