// The demo program's start-up: the unit initialisations in the program's order, then the
// application object with its title and the main form.
#pragma once

#include "desktop/app/form1.h"

namespace brindle {

// Registers the classes the stored forms name (framework controls, the edit library,
// the instruments, the plot, TForm1), makes the application object and registers the OPC
// clipboard formats. Safe to call more than once.
void RunUnitInitialisations();

// Sets the application's title and creates the main form from its stored form; the
// application object owns it and it becomes the main form. Throws what CreateForm1
// throws.
TForm1* StartDemo();

}  // namespace brindle
