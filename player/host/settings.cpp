/*
 * Keeps the player's switches and a few other keys in the registry, going through DefaultRegistry
 * on each call. Switch access first turns the number into a name, so an unknown number is refused
 * before the registry is touched, and then creates the key before using it. The processor step is
 * built on that read and write pair and passes its decisions to the render system. Tree deletion
 * is left to the registry as one operation, while pruning walks the subkeys itself.
 */
#include "player/host/settings.h"

#include <string>

#include "platform/base/byte_order.h"
#include "player/device/render_system.h"

namespace plenar {
namespace {

using platform::settings::DefaultRegistry;
using platform::settings::kErrorSuccess;
using platform::settings::Registry;
using platform::settings::Root;
using platform::settings::ValueType;

std::string Child(std::string_view path, std::string_view name) {
  std::string child(path);
  // An empty path gets no separator, so the child of the root is "Software", not "\Software".
  if (!child.empty()) child += '\\';
  child += name;
  return child;
}

// Reads a DWORD-sized value; false when it is missing or not exactly 4 bytes (a shorter
// one would leave bytes of the answer unset).
bool QueryFourBytes(Registry& registry, Root root, std::string_view path, std::string_view name,
                    uint32_t* out) {
  platform::settings::RegistryValue value;
  if (registry.GetValue(root, path, name, &value) != kErrorSuccess || value.data.size() != 4) {
    return false;
  }
  *out = platform::base::LoadLE32(value.data.data());
  return true;
}

}  // namespace

const char* SettingName(int number) {
  static const char* const kNames[] = {"Bilinear",   "UseDIB",         "ForceDIB",
                                       "ForceSoft",  "JavaFailed",     "FirstTime",
                                       "MMX",        "SSE",            "SSE2",
                                       "SunJavaLog", "ForceOoPEngine", "ForceOoPEngineBeep",
                                       "AVX2"};
  // Switch numbers start at 1 and the table at 0, so 13 reads kNames[12]; the names must stay in
  // the order of the kSetting constants.
  if (number < 1 || number > 13) return nullptr;
  return kNames[number - 1];
}

uint32_t ReadSetting(int number, uint32_t default_value) {
  const char* name = SettingName(number);
  if (!name) return 0;
  Registry& registry = DefaultRegistry();
  if (registry.CreateKey(Root::kCurrentUser, kSettingsKey) != kErrorSuccess) return 0;
  uint32_t value = 0;
  if (QueryFourBytes(registry, Root::kCurrentUser, kSettingsKey, name, &value)) return value;
  registry.SetDword(Root::kCurrentUser, kSettingsKey, name, default_value);
  return default_value;
}

void WriteSetting(int number, uint32_t value) {
  const char* name = SettingName(number);
  if (!name) return;
  Registry& registry = DefaultRegistry();
  if (registry.CreateKey(Root::kCurrentUser, kSettingsKey) != kErrorSuccess) return;
  registry.SetDword(Root::kCurrentUser, kSettingsKey, name, value);
}

void ApplyCpuFeatureSettings(CRenderSystem& system, const platform::base::CpuFeatures& cpu) {
  auto decide = [](bool has, int number) {
    // A missing switch is created as 1 by this read, and any nonzero stored value counts as on.
    if (has) return ReadSetting(number, 1) != 0;
    WriteSetting(number, 0);
    return false;
  };
  system.RequestMmx(decide(cpu.mmx, kSettingMmx));
  system.RequestSse(decide(cpu.sse, kSettingSse));
  system.RequestSse2(decide(cpu.sse2, kSettingSse2));
  system.RequestAvx2(decide(cpu.avx2, kSettingAvx2));
}

void ApplyCpuFeatureSettings() {
  // Loaded once, so the null test and the call use the same pointer.
  CRenderSystem* system = g_renderSystem.load(std::memory_order_acquire);
  if (system) ApplyCpuFeatureSettings(*system, platform::base::QueryCpuFeatures());
}

void ClearLocalViewingConfiguration() {
  Registry& registry = DefaultRegistry();
  uint32_t freeze = 0;
  // Only a readable, nonzero freeze value keeps the key; a missing value, one of another size, or
  // 0 falls through to the deletion.
  if (registry.OpenKey(Root::kCurrentUser, kViewingConfigurationKey) == kErrorSuccess &&
      QueryFourBytes(registry, Root::kCurrentUser, kViewingConfigurationKey, kFreezeConfiguration,
                     &freeze) &&
      freeze != 0) {
    return;
  }
  DeleteRegistryTree(Root::kCurrentUser, kViewingConfigurationKey);
}

bool DeleteRegistryTree(Root root, std::string_view path) {
  // One change for the whole tree: the file is written once, whatever the tree holds.
  return !path.empty() && DefaultRegistry().DeleteTree(root, path) == kErrorSuccess;
}

bool PruneEmptyRegistryTree(Root root, std::string_view path) {
  Registry& registry = DefaultRegistry();
  platform::settings::KeyInfo info;
  // The value count is taken before the subkeys are pruned and still holds afterwards, since
  // pruning removes keys and not values.
  if (path.empty() || registry.QueryInfoKey(root, path, &info) != kErrorSuccess) return false;
  bool all_children_went = true;
  std::string name;
  for (uint32_t index = 0; registry.EnumKey(root, path, index, &name) == kErrorSuccess;) {
    if (PruneEmptyRegistryTree(root, Child(path, name))) {
      // A deletion shifts the remaining subkeys, so the walk starts again at 0. With A kept and B
      // empty, it keeps A, deletes B, visits A once more and ends; each restart costs one key, so
      // it terminates.
      index = 0;
    } else {
      all_children_went = false;
      ++index;
    }
  }
  if (!all_children_went || info.value_count != 0) return false;
  return registry.DeleteKey(root, path) == kErrorSuccess;
}

void WriteRegistryString(Root root, std::string_view path, std::string_view name,
                         std::string_view text) {
  Registry& registry = DefaultRegistry();
  if (registry.CreateKey(root, path) != kErrorSuccess) return;
  registry.SetString(root, path, name, text);
}

}  // namespace plenar
