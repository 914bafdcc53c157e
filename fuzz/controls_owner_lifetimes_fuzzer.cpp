// Links between the control library's components, cut from either end in the middle of
// the work that uses them. A form owns a timer pool, an image list, a face controller, two
// panels and a speed button; an alpha overlay and a change link use the image list. Each
// input byte is a step: make or free one of them, set a link, change the list, paint, or
// tick the pool. Timer handlers and the change link's handler run a step of their own,
// chosen by the input, so the pool's owner, the list or the controller may go while the
// pool ticks, the list tells its users, or the controller serves its controls.
//
// Invariants: nothing freed is used (the sanitizer's to see); every object that stays
// forgets the ones that went.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/controls/application.h"
#include "desktop/controls/bitmap_effects.h"
#include "desktop/controls/face_controller.h"
#include "desktop/controls/image_list.h"
#include "desktop/controls/panels.h"
#include "desktop/controls/speed_button.h"
#include "platform/base/clock.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"

namespace {

using namespace brindle;
namespace pf = platform::forms;

// Forgets each watched component as it is freed, through the framework's free
// notification, so that a step never reaches a freed one.
class TWatcher : public pf::TComponent {
 public:
  TWatcher() : pf::TComponent(nullptr) {}
  template <class T>
  void Watch(T*& slot) {
    forget_.push_back([&slot](pf::TComponent* gone) {
      if (static_cast<pf::TComponent*>(slot) == gone) slot = nullptr;
    });
    FreeNotification(slot);
  }
  void Notification(pf::TComponent* component, pf::TOperation operation) override {
    pf::TComponent::Notification(component, operation);
    if (operation != pf::opRemove) return;
    for (const auto& forget : forget_) forget(component);
  }

 private:
  std::vector<std::function<void(pf::TComponent*)>> forget_;
};

class World {
 public:
  World(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  ~World() {
    delete form_;
    // What the form did not own.
    delete pool_;
    delete images_;
    delete faces_;
  }

  void Run() {
    while (at_ < size_) Step(Next());
  }

 private:
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

  void Make() {
    if (form_ == nullptr) {
      form_ = new pf::TForm(nullptr);
      form_->SetBounds(0, 0, 120, 90);
      watcher_.Watch(form_);
    }
    // Bit 0 of the next byte: owned by the form, or by no one.
    const auto owner = [&]() -> pf::TComponent* { return Next() & 1 ? form_ : nullptr; };
    if (pool_ == nullptr) {
      pool_ = new TQmxTimerPool(owner(), 50);
      watcher_.Watch(pool_);
    }
    if (images_ == nullptr) {
      images_ = new TQmxImageList(owner());
      watcher_.Watch(images_);
    }
    if (faces_ == nullptr) {
      faces_ = new TQmxFaceController(owner());
      watcher_.Watch(faces_);
    }
    for (TQmxCustomPanel*& panel : panels_) {
      if (panel != nullptr) continue;
      panel = new TQmxCustomPanel(form_);
      panel->SetParent(form_);
      panel->SetBounds(4, 4, 50, 30);
      watcher_.Watch(panel);
    }
    if (button_ == nullptr) {
      button_ = new TQmxSpeedButton(form_);
      button_->SetParent(form_);
      button_->SetBounds(60, 4, 40, 30);
      watcher_.Watch(button_);
    }
  }

  // A handler's step; a handler whose step makes the change it handles runs once.
  void HandlerStep(uint8_t op) {
    if (handler_depth_ >= kMaxHandlerDepth) return;
    ++handler_depth_;
    Step(op);
    --handler_depth_;
  }

  // One step.
  void Step(uint8_t op) {
    switch (op % 14) {
      case 0:
        Make();
        break;
      case 1:
        clock_.Advance(50);
        pf::Application().ProcessMessages();
        break;
      case 2:
        if (pool_ != nullptr) {
          const uint8_t handler_op = Next();
          pool_->AddTimer(static_cast<uint16_t>(1 + Next() % 4), 50,
                          [this, handler_op](pf::TObject*) { HandlerStep(handler_op); });
        }
        break;
      case 3:
        delete form_;
        break;
      case 4:
        delete pool_;
        break;
      case 5:
        delete images_;
        break;
      case 6:
        delete faces_;
        break;
      case 7:
        delete panels_[Next() % 2];
        break;
      case 8:
        delete button_;
        break;
      case 9:
        // Each change may run the link's handler, which may free the list and its items.
        if (images_ != nullptr) {
          const int index = images_->AddItem();
          if (images_ != nullptr) images_->Items(index)->SetSize(0, 8);
          if (images_ != nullptr) images_->Items(index)->SetSize(1, 8);
          if (images_ != nullptr) images_->Items(index)->AddEmpty();
        }
        break;
      case 10: {
        const uint8_t which = Next();
        if (which & 1) alpha_.SetImageList(images_);
        if (which & 2 && button_ != nullptr) button_->SetImageList(images_);
        if (which & 4 && images_ != nullptr) images_->RegisterChanges(&link_);
        for (TQmxCustomPanel* panel : panels_)
          if (which & 8 && panel != nullptr) panel->SetFaceController(faces_);
        const uint8_t handler_op = Next();
        link_.OnChange = [this, handler_op](pf::TObject*) { HandlerStep(handler_op); };
        break;
      }
      case 11: {
        alpha_.SetIndex(Next() & 1, Next() % 4);
        TQmxAlphaObject copy;
        copy.Assign(&alpha_);
        if (button_ != nullptr) button_->SetIndex(0, Next() % 4);
        break;
      }
      case 12:
        if (form_ != nullptr) {
          form_->Show();
          form_->Invalidate();
          pf::Application().ProcessMessages();
        }
        break;
      default:
        if (images_ != nullptr) images_->Clear();
        break;
    }
  }

  static constexpr int kMaxHandlerDepth = 1;

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  int handler_depth_ = 0;
  platform::base::ManualClock clock_{0};
  // Declared before what it watches, so that it outlives them all.
  TWatcher watcher_;
  TQmxChangeLink link_;
  TQmxAlphaObject alpha_;
  pf::TForm* form_ = nullptr;
  TQmxTimerPool* pool_ = nullptr;
  TQmxImageList* images_ = nullptr;
  TQmxFaceController* faces_ = nullptr;
  TQmxCustomPanel* panels_[2] = {nullptr, nullptr};
  TQmxSpeedButton* button_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A handler's failure is reported, as the application reports it, and the work goes on.
  pf::Application().OnException = [](pf::TObject*, const std::exception&) {};
  // At most a few hundred steps: each may paint or tick.
  World world(data, size < 512 ? size : 512);
  try {
    world.Run();
  } catch (const pf::Exception&) {
  }
  pf::Application().ProcessMessages();
  return 0;
}
