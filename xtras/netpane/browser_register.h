// Netpane's registration: the member type it offers and its Lingo method table.
#pragma once

#include <string_view>

#include "platform/moa/moa_interfaces.h"

namespace netpane {

// The instance record: the host's header alone.
struct CBrowserRegister {
  MoaInstanceHeader header;
};

MoaError MoaCreate_CBrowserRegister(void* instance);
void MoaDestroy_CBrowserRegister(void* instance);
MoaError Build_CBrowserRegister_IMoaRegister(void* instance, void** wrapper);

// The method table registered as "msgTable": 14 lines, each ended by a line feed.
std::string_view MethodTableText();

}  // namespace netpane
