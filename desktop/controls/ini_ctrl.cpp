/*
 * Publishes the settings that say where and how persistent values are kept, and supplies the
 * file-name helpers and the value encoding behind them. StaticClass registers the properties with
 * their defaults; those with a rule attached go through setters that keep related fields in step,
 * such as the entry limit with the alpha counter and the effective target with the chosen one.
 * EncodeString and DecodeString form a pair: in the two key modes, CryptMode and EncKey have to be
 * the same when a value is written and when it is read back.
 */
#include "desktop/controls/ini_ctrl.h"

#include "desktop/controls/string_helpers.h"
#include "desktop/controls/system_info.h"
#include "platform/forms/class_builder.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

namespace {
// Finds the dot that begins the extension, or npos. A dot before the last separator belongs to a
// folder: in "dir.d/file" the dot is at 3 and the separator at 5, so there is no extension.
size_t ExtensionStart(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  const size_t sep = name.find_last_of("\\/:");
  if (dot == std::string_view::npos || (sep != std::string_view::npos && sep > dot))
    return std::string_view::npos;
  return dot;
}
}  // namespace

std::string ExtractFileExt(std::string_view name) {
  const size_t at = ExtensionStart(name);
  return at == std::string_view::npos ? std::string() : std::string(name.substr(at));
}

std::string ChangeFileExt(std::string_view name, std::string_view ext) {
  const size_t at = ExtensionStart(name);
  return std::string(name.substr(0, at == std::string_view::npos ? name.size() : at)) +
         std::string(ext);
}

const ClassInfo& TQmxIniCtrl::StaticClass() {
  // The defaults given here repeat the initial values of the members in the header; change both
  // together.
  static const ClassInfo& info =
      ClassBuilder<TQmxIniCtrl>("TQmxIniCtrl")
          .Property("About", &TQmxIniCtrl::About)
          .Property("AlphaCounter", &TQmxIniCtrl::AlphaCounter, &TQmxIniCtrl::SetAlphaCounter)
          .Default(false)
          .Property("Common", &TQmxIniCtrl::Common)
          .Default(true)
          .Property("IniFile", &TQmxIniCtrl::IniFile, &TQmxIniCtrl::SetIniFile)
          .Property("IniPrefix", &TQmxIniCtrl::IniPrefix)
          .Default(ppWindows)
          .Property("MaxEntries", &TQmxIniCtrl::MaxEntries, &TQmxIniCtrl::SetMaxEntries)
          .Default(16)
          .Property("NetUser", &TQmxIniCtrl::NetUser, &TQmxIniCtrl::SetNetUser)
          .Default(false)
          .Property("User", &TQmxIniCtrl::User)
          .Property("RegPath", &TQmxIniCtrl::RegPath)
          .Property("RegRoot", &TQmxIniCtrl::RegRoot)
          .Default(rpCurrentUser)
          .Property("Target", &TQmxIniCtrl::Target, &TQmxIniCtrl::SetTarget)
          .Default(itAuto)
          .Property("EncKey", &TQmxIniCtrl::EncKey)
          .Default(58203)
          .Property("Encoded", &TQmxIniCtrl::Encoded)
          .Default(false)
          .Property("CryptMode", &TQmxIniCtrl::CryptMode)
          .Default(icmKey)
          .Property("OnEncodeString", &TQmxIniCtrl::OnEncodeString)
          .Property("OnDecodeString", &TQmxIniCtrl::OnDecodeString)
          .Build();
  return info;
}

TQmxIniCtrl::TQmxIniCtrl(TComponent* owner) : TQmxCustomComponent(owner) {}

void TQmxIniCtrl::SetAlphaCounter(bool v) {
  if (v == alpha_counter_) return;
  alpha_counter_ = v;
  // Lowers the field directly. Switching the counter off again does not bring the former limit
  // back.
  if (v && max_entries_ > 26) max_entries_ = 26;
}

void TQmxIniCtrl::SetIniFile(const std::string& name) {
  ini_file_ = IsBlank(ExtractFileExt(name)) ? ChangeFileExt(name, ".INI") : name;
}

void TQmxIniCtrl::SetMaxEntries(uint8_t v) {
  if (v == max_entries_) return;
  if (!alpha_counter_ || v <= 26) max_entries_ = v;
}

void TQmxIniCtrl::SetNetUser(bool v) {
  if (v == net_user_) return;
  net_user_ = v;
  // The name comes from a virtual method, so an override can supply another one. Switching NetUser
  // off leaves User as it is.
  if (v) User = GetNetUserName();
}

void TQmxIniCtrl::SetTarget(TQmxIniTarget t) {
  if (t == target_) return;
  target_ = t;
  effective_target_ = t == itAuto ? itRegistry : t;
}

std::string TQmxIniCtrl::GetNetUserName() { return GetLogonUserName(); }

std::string TQmxIniCtrl::EncodeString(const std::string& value) {
  // Starts as a copy so that a custom handler can edit the value in place. Encoded plays no part
  // here.
  std::string result = value;
  switch (CryptMode) {
    case icmKey:
      result = EncryptString(value, EncKey);
      break;
    case icmTextKey:
      result = TextEncode(EncryptString(value, EncKey));
      break;
    case icmCustom:
      if (OnEncodeString) OnEncodeString(this, result);
      break;
  }
  return result;
}

std::string TQmxIniCtrl::DecodeString(const std::string& value) {
  std::string result = value;
  switch (CryptMode) {
    case icmKey:
      result = DecryptString(value, EncKey);
      break;
    case icmTextKey:
      // Undoes the two steps of EncodeString in reverse order: the text form first, then the
      // encryption.
      result = DecryptString(TextDecode(value), EncKey);
      break;
    case icmCustom:
      if (OnDecodeString) OnDecodeString(this, result);
      break;
  }
  return result;
}

}  // namespace brindle
