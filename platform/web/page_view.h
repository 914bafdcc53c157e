// A page in a WebKitGTK view in a GTK window, with a native window (a socket, offered to
// the control as its plain parent) over each control OBJECT of the page. An injected script
// binds each such OBJECT (CLASSID clsid:EB4C1A34-9488-42EC-8ED4-A74F221762D1 or TYPE
// application/x-korvex-object, any case) of the document as the engine parsed it to the
// control of its number (first reporting the OBJECTs, with their ID, WIDTH, HEIGHT and
// PARAMs, in the member list request, so that the owner makes their controls), sizes it
// to its WIDTH x HEIGHT (pixels or percentages) and reports, at most once a frame after
// layout, scrolling, script or an animation moved anything, each bound OBJECT's box,
// visible part and covered parts in the view; the owner moves the sockets from those
// reports. A removed OBJECT is no longer reported.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/member_request.h"

namespace platform::web {

// A rectangle in the view's coordinates.
struct ViewRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};

// Where one control OBJECT is: its whole box, the part of it the page shows (inside the
// view and every ancestor that clips its overflow) and the parts of that which elements
// above it cover.
struct ObjectLayout {
  uint32_t control = 0;  // the number of the control the OBJECT is bound to
  ViewRect box;
  ViewRect visible;  // empty (zero size) when scrolled out
  std::vector<ViewRect> covered;
  bool operator==(const ObjectLayout&) const = default;
};

// The most covering elements one object's report may name.
inline constexpr size_t kMaxCoveredParts = 64;

// Parses the layout script's report: "control x y w h vx vy vw vh" per object, then four
// numbers for each covered part, ';' between objects. Bounded: at most max_objects entries
// and kMaxCoveredParts covered parts each; false for anything malformed.
bool ParseLayoutReport(const std::string& text, size_t max_objects,
                       std::vector<ObjectLayout>* out);

class PageView {
 public:
  // The result of evaluating an expression: its value as JSON, or an error's text; or
  // navigated, when the page began loading another document before the value came.
  struct Evaluation {
    bool ok = false;
    std::string text;
    bool navigated = false;
  };

  // Opens a window of width x height showing the page at url, or the given HTML (with url
  // as its base) when html is not empty; its title is the page's, or title while the page
  // has none. Null without a display. UI thread,
  // which then runs GLib's default main loop.
  static std::unique_ptr<PageView> Open(const std::string& title, const std::string& url,
                                        const std::string& html, int32_t width, int32_t height);
  virtual ~PageView() = default;

  // Adds a socket over the page for a control OBJECT, hidden until it is placed; its X11
  // id (0 when it cannot be made).
  virtual uint64_t AddSocket() = 0;
  // Moves the socket over the OBJECT's whole box and shapes it to the part the page shows,
  // less what covers it: the page shows through and takes the input elsewhere. Hidden
  // when nothing of it shows.
  virtual void PlaceSocket(uint64_t socket, const ObjectLayout& layout) = 0;
  // Destroys the socket and every window in it (its control has closed).
  virtual void RemoveSocket(uint64_t socket) = 0;
  // Called with every layout report (after the page changed its layout or scrolled).
  virtual void SetLayoutHandler(std::function<void(const std::vector<ObjectLayout>&)> handler) = 0;
  // Called with each console message of the page's scripts.
  virtual void SetConsoleHandler(std::function<void(const std::string&)> handler) = 0;
  // Answers the page's requests for its control OBJECTs' members, which its script makes
  // through the web-process extension and waits for (UI thread, from the main loop).
  // Only the page's first document is answered: not the pages it navigates to, nor the
  // windows it opens.
  virtual void SetMemberHandler(std::function<MemberAnswer(const MemberRequest&)> handler) = 0;
  // Called once when the page's main frame shows another document (the page navigated
  // away): from then on neither members nor layout reports reach the owner, which closes
  // the controls as a browser does.
  virtual void SetDocumentGoneHandler(std::function<void()> handler) = 0;
  // Starts evaluating expr in the page's global scope (awaiting a promise it gives); done
  // is called from the main loop with the result, after the layout reports it caused. A
  // page that goes (the script navigated it) gives no value: done hears that it navigated.
  virtual void Evaluate(const std::string& expr, std::function<void(Evaluation)> done) = 0;
  // For the tests' scripts, what a user does and sees: sets the window's size; reads the
  // display's pixels (0xRRGGBB) over a rectangle of the view, as shown on the screen; and
  // moves the pointer to a point of the view and, with a button (1 to 3), presses or
  // releases it, as real input through the X server. False when the display will not.
  virtual void ResizeWindow(int32_t width, int32_t height) = 0;
  virtual bool ReadScreen(const ViewRect& rect, std::vector<uint32_t>* pixels) = 0;
  virtual bool SendPointer(int32_t x, int32_t y, int button, bool down) = 0;
  // Presses and releases a key (a virtual key: letters, digits, arrows) as real input.
  virtual bool SendKey(uint32_t vk) = 0;
  // Whether the page has finished its first load (or failed it).
  virtual bool Loaded() const = 0;
  // Whether a load after the first one has started and not yet finished or failed.
  virtual bool Navigating() const = 0;
  // Whether the user closed the window.
  virtual bool Closed() const = 0;
};

}  // namespace platform::web
