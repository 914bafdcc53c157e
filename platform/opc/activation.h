// Finding and starting OPC servers by ProgID, as the system's class registry does:
//
//   HKCR\PROGID\CLSID                          (default) "{CLSID}"
//   HKCR\CLSID\{CLSID}                         (default) the server's readable name
//   HKCR\CLSID\{CLSID}\ProgID                  (default) PROGID
//   HKCR\CLSID\{CLSID}\LocalServer32           (default) the program's command line
//   HKCR\CLSID\{CLSID}\Implemented Categories\{CATID}
//   HKLM\SOFTWARE\Brindle\OPC\Computers\NAME   (default) the computer's socket folder
//
// A class is made from a class object registered in this process first; else from its
// LocalServer32 program, which is started on demand with "--serve SOCKET" appended and
// answers on SOCKET, the file named "{CLSID}" in SocketFolder(). A class on another
// computer is reached through that computer's socket folder; a computer not listed there
// fails with RPC_S_SERVER_UNAVAILABLE. The server-list class is built in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opc/opc.h"

namespace platform::opc {

// Registers a class object for this process (it keeps a reference); the cookie revokes it.
HRESULT CoRegisterClassObject(REFCLSID clsid, com::IClassFactory* factory, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// The class of a ProgID from HKCR; CO_E_CLASSSTRING (0x800401F3) when it is not there.
inline constexpr HRESULT CO_E_CLASSSTRING = com::Hr(0x800401F3);
HRESULT CLSIDFromProgID(std::string_view prog_id, CLSID* clsid);

// Whether the computer name means this computer: empty, or "Local" in any letter case
// (blanks around it ignored).
bool IsLocalComputer(std::string_view computer);

// Makes the class on the computer and asks it for iid. REGDB_E_CLASSNOTREG for a class
// nobody registered; RPC_S_SERVER_UNAVAILABLE for an unknown computer, a server that
// does not answer, or a socket folder that is not private; CO_E_SERVER_EXEC_FAILURE when its program cannot be started or ends
// without answering.
HRESULT CoCreateInstanceEx(REFCLSID clsid, std::string_view computer, REFIID iid, void** out);

// Ends the programs this process started on demand: SIGTERM, then SIGKILL for those still
// running after wait_ms. Returns how many had to be killed. A program that the server's
// own timeline ended is already gone.
size_t StopStartedPrograms(uint32_t wait_ms);

// Where programs started here listen: $KVX_OPC_SOCKETS, else $XDG_RUNTIME_DIR/brindle-opc,
// else brindle-opc-UID in $TMPDIR or /tmp (made, mode 0700, when missing). Empty when the
// folder is not private: not a directory of this user's own (a symbolic link is not), or
// open to others; another user's server could answer in it.
std::string SocketFolder();
// The socket of a class in a folder.
std::string SocketPath(const std::string& folder, REFCLSID clsid);

// A server class as its program registers it.
struct ServerClass {
  std::string prog_id;
  CLSID clsid;
  std::string name;
  std::string command_line;  // LocalServer32; empty for a class only made in process
  std::vector<GUID> categories;
};
// Writes the class's keys (HKCR); false when the registry refuses.
bool RegisterServerClass(const ServerClass& server);
// Removes them; missing keys are no error.
bool UnregisterServerClass(std::string_view prog_id, REFCLSID clsid);
// Names a computer's socket folder.
bool RegisterComputer(std::string_view name, std::string_view socket_folder);

}  // namespace platform::opc
