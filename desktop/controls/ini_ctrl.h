// TQmxIniCtrl: where and how the library keeps persistent settings (an ini file or a
// registry root, per user or common, values optionally encoded), and the encoding itself.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/controls/custom_component.h"
#include "desktop/controls/procs.h"
#include "platform/forms/event.h"

namespace brindle {

enum TQmxIniTarget { itIniFile, itRegistry, itAuto };
KVX_FORMS_ENUM(TQmxIniTarget, itIniFile, itRegistry, itAuto)

enum TQmxRegRootKey { rpClassesRoot, rpCurrentUser, rpLocalMachine, rpUsers, rpCurrentConfig,
                      rpDynData };
KVX_FORMS_ENUM(TQmxRegRootKey, rpClassesRoot, rpCurrentUser, rpLocalMachine, rpUsers,
               rpCurrentConfig, rpDynData)

enum TQmxIniCryptMode { icmKey, icmTextKey, icmCustom };
KVX_FORMS_ENUM(TQmxIniCryptMode, icmKey, icmTextKey, icmCustom)

// procedure (Sender: TObject; var data: String) of object
using TQmxIniCryptEvent = platform::forms::Event<void(TObject* sender, std::string& data)>;

// The extension of a file name: from the last '.' after the last folder separator
// ('\\', '/' or ':'), the dot included; "" when there is none.
std::string ExtractFileExt(std::string_view name);
// The name with its extension replaced by ext (or ext appended).
std::string ChangeFileExt(std::string_view name, std::string_view ext);

class TQmxIniCtrl : public TQmxCustomComponent {
 public:
  KVX_FORMS_CLASS(TQmxIniCtrl, TQmxCustomComponent)
  explicit TQmxIniCtrl(TComponent* owner);

  TQmxAboutVar About;
  bool AlphaCounter() const { return alpha_counter_; }
  // Switching it on lowers MaxEntries to 26.
  void SetAlphaCounter(bool v);
  bool Common = true;
  const std::string& IniFile() const { return ini_file_; }
  // A name without an extension gets ".INI"; stored even when unchanged.
  void SetIniFile(const std::string& name);
  TQmxPathPrefix IniPrefix = ppWindows;
  uint8_t MaxEntries() const { return max_entries_; }
  // Above 26 it is ignored while AlphaCounter is on.
  void SetMaxEntries(uint8_t v);
  bool NetUser() const { return net_user_; }
  // Switching it on fills User with GetNetUserName.
  void SetNetUser(bool v);
  std::string User;
  std::string RegPath;
  TQmxRegRootKey RegRoot = rpCurrentUser;
  TQmxIniTarget Target() const { return target_; }
  // Sets EffectiveTarget too; itAuto resolves to itRegistry.
  void SetTarget(TQmxIniTarget t);
  TQmxIniTarget EffectiveTarget() const { return effective_target_; }
  uint16_t EncKey = 58203;
  bool Encoded = false;
  TQmxIniCryptMode CryptMode = icmKey;
  TQmxIniCryptEvent OnEncodeString;
  TQmxIniCryptEvent OnDecodeString;

  // The logged-on user's name, or "(Unknown)".
  virtual std::string GetNetUserName();
  // The value encoded by CryptMode (icmCustom without a handler: unchanged).
  virtual std::string EncodeString(const std::string& value);
  // The reverse; icmTextKey throws EConvertError for a value TextEncode did not make.
  virtual std::string DecodeString(const std::string& value);

 private:
  bool alpha_counter_ = false;
  std::string ini_file_;
  uint8_t max_entries_ = 16;
  bool net_user_ = false;
  TQmxIniTarget target_ = itAuto;
  TQmxIniTarget effective_target_ = itRegistry;
};

}  // namespace brindle
