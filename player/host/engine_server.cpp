/*
 * Decodes requests from the command channel, runs them on the context's player and writes back an
 * answer where the operation has one. ServeRequests loops over ServeRequest, which reads an
 * opcode, finds its handler in the process-wide table and calls it. The handler reads its own
 * arguments from the same stream, so it must consume exactly what its request carries or the next
 * opcode is misread. RegisterServerHandlers has to run before serving, since a fresh table holds
 * just its null entry. The window mapping that AttachWindow sets up stays in the context for later
 * requests.
 */
#include "player/host/engine_server.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/base/log.h"

namespace plenar {

namespace {

using platform::base::Log;
using platform::base::LogLevel;

// Answers an operation that has no result. A handler ending here puts one value on the wire, while
// one that returns true writes nothing; turning one form into the other puts the answers out of
// step with a reader that expects the old form.
bool Ack(CServerContext& c) { return CWireBuffer().I32(kWireAck).Send(*c.writer); }
// The value is the player's result for the browser. The handler's own return tells something else,
// whether the channel still works, so an operation that answers false does not stop serving.
bool AnswerBool(CServerContext& c, bool v) { return CWireBuffer().Bool(v).Send(*c.writer); }
bool AnswerI32(CServerContext& c, int32_t v) { return CWireBuffer().I32(v).Send(*c.writer); }

// Stops at the first failed read, leaving *b unset; callers must return before using either value.
bool ReadI32s(CServerContext& c, int32_t* a, int32_t* b) {
  return ReadI32(*c.reader, a) && ReadI32(*c.reader, b);
}

// The background is filled in the browser; the request is read and dropped.
bool FillBackground(CServerContext& c) {
  int32_t rect[4];
  int32_t colour;
  // All five numbers must be consumed although none is used: any left in the stream would be taken
  // for the next opcode.
  for (int32_t& v : rect)
    if (!ReadI32(*c.reader, &v)) return false;
  return ReadI32(*c.reader, &colour);
}

bool IsMouseCaptured(CServerContext& c) { return AnswerBool(c, c.player->IsMouseCaptured()); }
bool ClearMouseCaptured(CServerContext& c) {
  c.player->ClearMouseCaptured();
  return Ack(c);
}
// Both coordinates go out in one send, x first, with no count before them.
bool GetCaptureAnchor(CServerContext& c) {
  const ProxyPoint p = c.player->GetCaptureAnchor();
  return CWireBuffer().I32(p.x).I32(p.y).Send(*c.writer);
}
// The acknowledgement follows the player's call, so whoever waits for it knows that Pause has
// returned. Resume works the same way.
bool Pause(CServerContext& c) {
  uint8_t bits;
  if (!ReadU8(*c.reader, &bits)) return false;
  c.player->Pause(bits);
  return Ack(c);
}
bool Resume(CServerContext& c) {
  uint8_t bits;
  if (!ReadU8(*c.reader, &bits)) return false;
  c.player->Resume(bits);
  return Ack(c);
}
bool StopNavigationMotions(CServerContext& c) {
  c.player->StopNavigationMotions();
  return Ack(c);
}
bool SetObjectUrl(CServerContext& c) {
  CWireString url;
  if (!url.ReadText(*c.reader)) return false;
  c.player->SetObjectUrl(url.Text());
  return true;
}
bool GetFrameCount(CServerContext& c) { return AnswerI32(c, c.player->GetFrameCount()); }
bool SetTimeEnabled(CServerContext& c) {
  bool on;
  if (!ReadBool(*c.reader, &on)) return false;
  c.player->SetTimeEnabled(on);
  return true;
}
bool IsTimeEnabled(CServerContext& c) { return AnswerBool(c, c.player->IsTimeEnabled()); }
bool ClearMouseMoved(CServerContext& c) {
  c.player->ClearMouseMoved();
  return true;
}

// The fields in wire order; the last is present in some mouse requests only.
struct MouseArguments {
  int32_t x, y;
  uint8_t buttons;
  int32_t navigation;
};
// `with_navigation` must match the request's layout. OnMouseUp carries no navigation field, and
// asking for one there would eat the start of the next request. The field is zeroed first so that
// it is defined in that case too.
bool ReadMouse(CServerContext& c, MouseArguments* m, bool with_navigation) {
  if (!ReadI32s(c, &m->x, &m->y) || !ReadU8(*c.reader, &m->buttons)) return false;
  m->navigation = 0;
  return !with_navigation || ReadI32(*c.reader, &m->navigation);
}
bool OnMouseMove(CServerContext& c) {
  MouseArguments m;
  if (!ReadMouse(c, &m, true)) return false;
  c.player->OnMouseMove(m.x, m.y, m.buttons, m.navigation);
  return true;
}
bool OnMouseDown(CServerContext& c) {
  MouseArguments m;
  if (!ReadMouse(c, &m, true)) return false;
  c.player->OnMouseDown(m.x, m.y, m.buttons, m.navigation);
  return true;
}
bool OnMouseUp(CServerContext& c) {
  MouseArguments m;
  if (!ReadMouse(c, &m, false)) return false;
  c.player->OnMouseUp(m.x, m.y, m.buttons);
  return true;
}
bool OnKeyDown(CServerContext& c) {
  int32_t key, flags;
  if (!ReadI32s(c, &key, &flags)) return false;
  c.player->OnKeyDown(key, flags);
  return true;
}
bool OnKeyUp(CServerContext& c) {
  int32_t key, flags;
  if (!ReadI32s(c, &key, &flags)) return false;
  c.player->OnKeyUp(key, flags);
  return true;
}
// The 64-bit last argument travels as two 32-bit halves, low half first.
bool OnWindowMessage(CServerContext& c) {
  uint32_t window, message, wparam, low, high;
  if (!ReadU32(*c.reader, &window) || !ReadU32(*c.reader, &message) ||
      !ReadU32(*c.reader, &wparam) || !ReadU32(*c.reader, &low) || !ReadU32(*c.reader, &high))
    return false;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 0x100000002; two halves of 0xFFFFFFFF give -1. A window other than the
  // lent one reaches the player as 0.
  c.player->OnWindowMessage(c.MapWindow(window), message, wparam,
                            static_cast<int64_t>(uint64_t{high} << 32 | low));
  return true;
}
bool TriggerEvent(CServerContext& c) {
  CWireString name;
  if (!name.ReadText(*c.reader)) return false;
  c.player->TriggerEvent(name.Text());
  return true;
}
// Both strings are read before the player is called, so a request cut off after the name triggers
// nothing.
bool TriggerAction(CServerContext& c) {
  CWireString name, argument;
  if (!name.ReadText(*c.reader) || !argument.ReadText(*c.reader)) return false;
  c.player->TriggerAction(name.Text(), argument.Text());
  return true;
}
bool GetActionStatus(CServerContext& c) {
  CWireString name;
  if (!name.ReadText(*c.reader)) return false;
  return AnswerI32(c, c.player->GetActionStatus(name.Text()));
}
bool SetProgressBarColour(CServerContext& c) {
  uint32_t rgb;
  if (!ReadU32(*c.reader, &rgb)) return false;
  c.player->SetProgressBarColour(rgb);
  return true;
}
bool SetProgressBarEnabled(CServerContext& c) {
  bool on;
  if (!ReadBool(*c.reader, &on)) return false;
  c.player->SetProgressBarEnabled(on);
  return true;
}
// Sets up the window mapping on the first successful attach, then passes the mapped window on to
// the player.
bool AttachWindow(CServerContext& c) {
  uint32_t window;
  bool disable_hardware, frame_skip;
  if (!ReadU32(*c.reader, &window) || !ReadBool(*c.reader, &disable_hardware) ||
      !ReadBool(*c.reader, &frame_skip))
    return false;
  // Once a window is lent it stays the lent one for this context; attaching a different id later
  // does not replace it.
  if (c.lent_window == 0 && window != 0) {
    // Borrowing takes precedence over lend_on_attach. When it yields 0, both ids stay as they
    // were, so a later attach tries again.
    if (c.borrow_window) {
      if (const platform::window::WindowId mirror = c.borrow_window(window)) {
        c.lent_window = window;
        c.local_window = mirror;
      }
    } else if (c.lend_on_attach) {
      // Only the browser's id is recorded here; MapWindow then returns whatever local_window the
      // context already holds.
      c.lent_window = window;
    }
  }
  // Mapped after the lending step, so that the first attach already gets the local window and not
  // 0.
  c.player->AttachWindow(c.MapWindow(window), disable_hardware, frame_skip);
  return true;
}
bool RefreshPalette(CServerContext& c) {
  c.player->RefreshPalette();
  return Ack(c);
}
bool RefreshPaletteAgain(CServerContext& c) {
  c.player->RefreshPaletteAgain();
  return Ack(c);
}
bool StartEngine(CServerContext& c) { return AnswerBool(c, c.player->StartEngine()); }
bool ResizeView(CServerContext& c) {
  int32_t width, height;
  if (!ReadI32s(c, &width, &height)) return false;
  c.player->ResizeView(width, height);
  return true;
}
bool InvalidateView(CServerContext& c) {
  bool one_frame;
  if (!ReadBool(*c.reader, &one_frame)) return false;
  c.player->InvalidateView(one_frame);
  return true;
}
bool CreateLoader(CServerContext& c) {
  bool world;
  if (!ReadBool(*c.reader, &world)) return false;
  return AnswerBool(c, c.player->CreateLoader(world));
}
// The length is narrowed to a signed 32-bit number, so kWireObjectLimit has to stay within that
// range.
bool AppendObjectData(CServerContext& c) {
  CWireString block;
  if (!block.Read(*c.reader, kWireObjectLimit)) return false;
  return AnswerBool(c, c.player->AppendObjectData(block.Data(),
                                                  static_cast<int32_t>(block.Length())));
}
// The browser sends no more than the answer until it asks again, so the loader's feed
// stays within its bound however fast the bytes come.
bool ObjectDataRoom(CServerContext& c) {
  // The callback keeps its own copy of the id instead of a reference to the context, so it stays
  // valid after this handler returns. It posts to the window that was current when the room was
  // asked for.
  const platform::window::WindowId window = c.local_window;
  const int64_t room = c.player->ObjectDataRoom([window] {
    if (window != 0) platform::window::PostMessage(window, kMsgObjectDataRoom, 0, 0);
  });
  // Clamped in 64 bits before narrowing: a room of 5000000000 cast directly would become
  // 705032704. Negative room is answered as 0.
  return AnswerI32(c, static_cast<int32_t>(std::clamp<int64_t>(room, 0, kWireObjectCreditLimit)));
}
bool EndObjectData(CServerContext& c) {
  c.player->EndObjectData();
  return true;
}
bool AbortObjectData(CServerContext& c) {
  c.player->AbortObjectData();
  return true;
}
bool MarkStereoChanged(CServerContext& c) {
  c.player->MarkStereoChanged();
  return true;
}
bool SetAntiAliasing(CServerContext& c) {
  int32_t mode;
  if (!ReadI32(*c.reader, &mode)) return false;
  c.player->SetAntiAliasing(mode);
  return true;
}
bool SetAntiAliasingAndDelay(CServerContext& c) {
  int32_t mode;
  float delay;
  if (!ReadI32(*c.reader, &mode) || !ReadFloat(*c.reader, &delay)) return false;
  c.player->SetAntiAliasingAndDelay(mode, delay);
  return true;
}
bool SetAntiAliasingDelay(CServerContext& c) {
  float delay;
  if (!ReadFloat(*c.reader, &delay)) return false;
  c.player->SetAntiAliasingDelay(delay);
  return true;
}
// Releasing the player does not end serving; the loop goes on to the next request until the
// channel ends or a request fails.
bool ReleasePlayer(CServerContext& c) {
  c.player->ReleasePlayer();
  return Ack(c);
}
bool GetDefaultNavigation(CServerContext& c) {
  return AnswerI32(c, c.player->GetDefaultNavigation());
}
bool SetDefaultNavigation(CServerContext& c) {
  int32_t kind;
  if (!ReadI32(*c.reader, &kind)) return false;
  c.player->SetDefaultNavigation(kind);
  return Ack(c);
}
bool ApplyZoom(CServerContext& c) {
  c.player->ApplyZoom();
  return Ack(c);
}
bool ResetView(CServerContext& c) {
  c.player->ResetView();
  return Ack(c);
}
bool SetNavigation(CServerContext& c) {
  int32_t kind;
  if (!ReadI32(*c.reader, &kind)) return false;
  return AnswerBool(c, c.player->SetNavigation(kind));
}
bool ApplyNavigationCursor(CServerContext& c) {
  c.player->ApplyNavigationCursor();
  return Ack(c);
}
bool WriteViewState(CServerContext& c) {
  int32_t offset;
  CWireString block;
  if (!ReadI32(*c.reader, &offset) || !block.Read(*c.reader, kWireViewStateLimit)) return false;
  c.player->WriteViewState(offset, static_cast<int32_t>(block.Length()), block.Data());
  return Ack(c);
}
bool ReadViewState(CServerContext& c) {
  int32_t offset, size;
  if (!ReadI32s(c, &offset, &size)) return false;
  // The size comes from the channel and governs how much is written into the fixed array below, so
  // it has to be checked before the player is called. Zero passes and answers a block without
  // bytes.
  if (size < 0 || static_cast<uint32_t>(size) > kWireViewStateLimit) return false;
  // Zeroed so that bytes the player leaves unwritten go out as 0 and not as old stack contents.
  uint8_t bytes[kWireViewStateLimit] = {};
  c.player->ReadViewState(offset, size, bytes);
  return CWireBuffer()
      .Block(bytes, static_cast<uint32_t>(size), kWireViewStateLimit)
      .Send(*c.writer);
}
bool SetViewStateString(CServerContext& c) {
  int32_t offset;
  CWireString text;
  if (!ReadI32(*c.reader, &offset) || !text.ReadText(*c.reader)) return false;
  c.player->SetViewStateString(offset, text.Text());
  return Ack(c);
}
// A string too long for the channel answers as no string rather than breaking it.
bool GetViewStateString(CServerContext& c) {
  int32_t offset;
  if (!ReadI32(*c.reader, &offset)) return false;
  // The added 1 in the test below counts the terminating null: the longest text that passes has
  // kWireTextLimit - 1 characters. An empty string is still sent as text, not as the 0 for no
  // string.
  const std::optional<std::string> text = c.player->GetViewStateString(offset);
  CWireBuffer answer;
  if (!text || text->size() + 1 > kWireTextLimit)
    answer.U32(0);
  else
    answer.Text(text->c_str());
  return answer.Send(*c.writer);
}
bool SaveSnapshotPng(CServerContext& c) {
  CWireString path;
  if (!path.ReadText(*c.reader)) return false;
  return AnswerBool(c, c.player->SaveSnapshotPng(path.Text()));
}
bool PostSnapshotPng(CServerContext& c) {
  CWireString url, target;
  if (!url.ReadText(*c.reader) || !target.ReadText(*c.reader)) return false;
  return AnswerBool(c, c.player->PostSnapshotPng(url.Text(), target.Text()));
}

// In opcode order.
constexpr CServerHandler kHandlers[] = {
    FillBackground,        IsMouseCaptured,      ClearMouseCaptured,
    GetCaptureAnchor,      Pause,                Resume,
    StopNavigationMotions, SetObjectUrl,         GetFrameCount,
    SetTimeEnabled,        IsTimeEnabled,        ClearMouseMoved,
    OnMouseMove,           OnMouseDown,          OnMouseUp,
    OnKeyDown,             OnKeyUp,              OnWindowMessage,
    TriggerEvent,          TriggerAction,        GetActionStatus,
    SetProgressBarColour,  SetProgressBarEnabled, AttachWindow,
    RefreshPalette,        RefreshPaletteAgain,  StartEngine,
    ResizeView,            InvalidateView,       CreateLoader,
    AppendObjectData,      EndObjectData,        AbortObjectData,
    MarkStereoChanged,     SetAntiAliasing,      SetAntiAliasingAndDelay,
    SetAntiAliasingDelay,  ReleasePlayer,        GetDefaultNavigation,
    SetDefaultNavigation,  ApplyZoom,            ResetView,
    SetNavigation,         ApplyNavigationCursor, WriteViewState,
    ReadViewState,         SetViewStateString,   GetViewStateString,
    SaveSnapshotPng,       PostSnapshotPng,      ObjectDataRoom,
};
// Entry i serves opcode i + 1, because the table starts with a null entry: FillBackground is 1 and
// ObjectDataRoom 51. The check catches a missing or extra handler but not two swapped ones, so new
// handlers belong at the end.
static_assert(std::size(kHandlers) == kWireLastOpcode);

}  // namespace

// Built on first use; the language makes that initialisation thread-safe.
CServerHandlerTable& CServerHandlerTable::Instance() {
  static CServerHandlerTable table;
  return table;
}

// The first handler appended to a fresh table gets 1, since the constructor has filled slot 0.
uint32_t CServerHandlerTable::Append(CServerHandler handler) {
  handlers_.push_back(handler);
  return static_cast<uint32_t>(handlers_.size() - 1);
}

// A second pass would append the whole set again under opcodes from 52 up, hence the once flag.
// Append itself takes no lock.
void RegisterServerHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (CServerHandler handler : kHandlers) CServerHandlerTable::Instance().Append(handler);
  });
}

// Writes *end only when it returns false.
bool ServeRequest(CServerContext& context, ServeEnd* end) {
  uint32_t opcode;
  // Any failed read of the opcode counts as the end of the channel and is not logged.
  if (!ReadU32(*context.reader, &opcode)) {
    *end = ServeEnd::kChannelEnded;
    return false;
  }
  const CServerHandler handler = CServerHandlerTable::Instance().At(opcode);
  // Requests carry no overall length, so the arguments of an unknown one cannot be skipped to
  // reach the next opcode.
  if (!handler) {
    Log(LogLevel::kError, "engine server: unknown request " + std::to_string(opcode));
    *end = ServeEnd::kUnknownOpcode;
    return false;
  }
  // A failed handler may have consumed part of its arguments, so the stream has no known position
  // to continue from.
  if (!handler(context)) {
    Log(LogLevel::kError, "engine server: request " + std::to_string(opcode) + " failed");
    *end = ServeEnd::kBadRequest;
    return false;
  }
  return true;
}

ServeEnd ServeRequests(CServerContext& context) {
  // Needs no initial value: the loop ends only when ServeRequest returns false, and each of those
  // returns sets it first.
  ServeEnd end;
  while (ServeRequest(context, &end)) {
  }
  return end;
}

}  // namespace plenar
