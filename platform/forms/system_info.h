// What the framework and its libraries may ask of the system: the operating-system
// version record, the display's colour depth, the user's name and the program's folders.
// On Linux the version record describes a fixed system of the NT family (platform id 2),
// the display is taken to have 32 bits per pixel, the user name comes from the password
// database, and the "Windows" and "System" folders are configurable folders: the
// program's folder and its data folder unless set otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::forms {

inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

// The fields of the extended version record.
struct OsVersionInfo {
  uint32_t major_version = 5;
  uint32_t minor_version = 1;
  uint32_t build_number = 2600;
  uint32_t platform_id = VER_PLATFORM_WIN32_NT;
  std::string csd_version = "Service Pack 3";
  uint16_t service_pack_major = 3;
  uint16_t service_pack_minor = 0;
  uint16_t suite_mask = 0x0100;  // single-user terminal services
  uint8_t product_type = 1;      // workstation
};

const OsVersionInfo& GetOsVersion();
// The platform identifier of the version record.
uint32_t Win32Platform();
// Colour planes times bits per plane of the display.
int DisplayBitsPerPixel();

// The login name of the effective user, or nullopt when the password database has none.
std::optional<std::string> GetUserName();

// The executable's full path and its folder (without a trailing separator).
std::string ProgramPath();
std::string ProgramDirectory();
// $XDG_DATA_HOME/<program name>, or ~/.local/share/<program name>.
std::string DataDirectory();

// The folders that stand for the Windows and System directories (no trailing separator);
// setting an empty text restores the default. Safe to use from any thread.
std::string GetWindowsDirectory();
void SetWindowsDirectory(const std::string& path);
std::string GetSystemDirectory();
void SetSystemDirectory(const std::string& path);

}  // namespace platform::forms
