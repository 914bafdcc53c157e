/*
 * Prepares the class registry, the application object and the clipboard formats a stored form
 * depends on, then titles the application and creates the main form.
 */
#include "desktop/app/program.h"

#include "desktop/controls/spin_edit.h"
#include "desktop/instruments/registration.h"
#include "desktop/plot/registration.h"
#include "platform/forms/controls.h"
#include "platform/opc/opc.h"
#include "platform/window/messages.h"

namespace brindle {

void RunUnitInitialisations() {
  // The static's initialiser runs on the first call alone, so later calls do nothing.
  static const bool once = [] {
    pf::RegisterControlClasses();
    RegisterSpinEditClasses();
    RegisterInstrumentClasses();
    RegisterPlotClasses();
    pf::RegisterClasses({&TForm1::StaticClass()});
    pf::Application();
    for (const char* name : {platform::opc::kFormatData, platform::opc::kFormatDataTime,
                             platform::opc::kFormatWriteComplete}) {
      platform::window::RegisterClipboardFormat(name);
    }
    return true;
  }();
  (void)once;
}

TForm1* StartDemo() {
  RunUnitInitialisations();
  pf::TApplication& app = pf::Application();
  app.SetTitle(kDemoTitle);
  TForm1* form = CreateForm1(&app);
  // An application that already has a main form keeps it.
  if (app.MainForm() == nullptr) app.SetMainForm(form);
  return form;
}

}  // namespace brindle
