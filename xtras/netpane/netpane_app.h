// Netpane's application object: one per process, made at the library's first entry. It
// holds the page scripts' external object and sets up how the browser is hosted.
#pragma once

namespace netpane {

class CBrowserXtraApp {
 public:
  // The process's one object, made and started on first use.
  static CBrowserXtraApp& Get();
  bool started() const { return started_; }

 private:
  CBrowserXtraApp();
  bool InitInstance();
  bool started_ = false;
};

// Makes the application object if it is not yet made.
void StartApp();

}  // namespace netpane
