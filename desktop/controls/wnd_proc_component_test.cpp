#include "desktop/controls/wnd_proc_component.h"

#include <gtest/gtest.h>

#include <vector>

namespace brindle {
namespace {

namespace window = platform::window;
using platform::forms::TForm;

// Records what reaches it before passing it on.
class TRecorder : public TQmxWndProcComponent {
 public:
  using TQmxWndProcComponent::TQmxWndProcComponent;
  std::vector<uint32_t> seen;
  void WindowHandler(TMessage& message) override {
    seen.push_back(message.Msg);
    TQmxWndProcComponent::WindowHandler(message);
  }
};

TEST(WndProcComponentTest, HooksTheOwnerAndRestoresItsProcedure) {
  TRecorder loose(nullptr);
  EXPECT_FALSE(loose.Hook());

  TForm form(nullptr);
  form.SetBounds(0, 0, 10, 10);
  const window::WndProcRef before = window::GetWindowProc(form.Handle());
  auto* hook = new TRecorder(&form);
  EXPECT_TRUE(hook->Hook());
  EXPECT_FALSE(hook->Hook());  // already hooked
  window::SendMessage(form.Handle(), window::kWmUser + 1, 0, 0);
  EXPECT_EQ(hook->seen, std::vector<uint32_t>{window::kWmUser + 1});
  hook->Unhook();
  EXPECT_EQ(window::GetWindowProc(form.Handle()), before);

  TForm mdi(nullptr);
  mdi.SetFormStyle(platform::forms::fsMDIForm);
  auto* client_hook = new TRecorder(&mdi);
  EXPECT_EQ(client_hook->MdiKind(), 2);
  EXPECT_EQ(client_hook->HookedWindow(), mdi.ClientHandle());
  client_hook->HookMDIFormItself = true;
  EXPECT_EQ(client_hook->HookedWindow(), mdi.Handle());
}

TEST(WndProcComponentTest, MessagesAfterDestroyStillReachTheWindow) {
  auto* form = new TForm(nullptr);
  form->SetBounds(0, 0, 10, 10);
  const HWND h = form->Handle();
  std::vector<uint32_t> old_seen;
  window::WndProcRef old = window::GetWindowProc(h);
  window::SetWindowProc(h, window::MakeWndProc([&](HWND w, uint32_t m, uint64_t wp, int64_t lp) {
                          old_seen.push_back(m);
                          return window::CallWindowProc(old, w, m, wp, lp);
                        }));
  auto* hook = new TRecorder(form);
  ASSERT_TRUE(hook->Hook());
  delete form;  // destroys the window, and the component with it
  ASSERT_GE(old_seen.size(), 2u);
  EXPECT_EQ(old_seen[old_seen.size() - 2], window::kWmDestroy);
  EXPECT_EQ(old_seen.back(), window::kWmNcDestroy);
}

}  // namespace
}  // namespace brindle
