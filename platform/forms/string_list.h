// String lists: lines of text, each with an optional object, searched without regard to
// ASCII letter case. Saved with CR LF after every line; loaded with CR, LF or CR LF as
// line ends. Form files store them as a list of strings ("Strings").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/event.h"
#include "platform/forms/persistent.h"

namespace platform::forms {

class TStream;

class TStrings : public TPersistent {
 public:
  KVX_FORMS_CLASS(TStrings, TPersistent)

  TStrings() = default;
  ~TStrings() override = default;

  int Count() const { return static_cast<int>(items_.size()); }
  // Throw EStringListError "List index out of bounds (n)" for an index out of range.
  const std::string& Strings(int index) const;
  virtual void Put(int index, std::string_view s);
  TObject* Objects(int index) const;
  void PutObject(int index, TObject* object);

  // Appends a line; returns its index.
  virtual int Add(std::string_view s);
  int AddObject(std::string_view s, TObject* object);
  virtual void Insert(int index, std::string_view s);
  void InsertObject(int index, std::string_view s, TObject* object);
  virtual void Delete(int index);
  virtual void Clear();
  void Exchange(int index1, int index2);
  void Move(int current_index, int new_index);
  void AddStrings(const TStrings& strings);

  // The first line equal to s (case ignored), or -1.
  virtual int IndexOf(std::string_view s) const;
  // The first line whose name part ("name=value") equals name (case ignored), or -1.
  int IndexOfName(std::string_view name) const;
  int IndexOfObject(const TObject* object) const;
  // Name and value parts of a "name=value" line (split at the first '=').
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(std::string_view name) const;
  // Replaces the value of name, adds "name=value", or deletes the line for an empty value.
  void SetValue(std::string_view name, std::string_view value);

  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the lines; CR, LF and CR LF each end a line.
  void SetText(std::string_view text);

  // Changes between BeginUpdate and EndUpdate (counted) are reported once at the end.
  void BeginUpdate();
  void EndUpdate();

  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  bool Equals(const TStrings& other) const;
  void Assign(const TPersistent* source) override;
  void DefineProperties(TFiler& filer) override;

 protected:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };

  virtual void Changing() {}
  virtual void Changed() {}
  virtual int CompareStrings(std::string_view a, std::string_view b) const;
  int UpdateCount() const { return update_count_; }
  void CheckIndex(int index) const;

  std::vector<Item> items_;

 private:
  void ReadStrings(class TReader& reader);
  void WriteStrings(class TWriter& writer) const;

  int update_count_ = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  KVX_FORMS_CLASS(TStringList, TStrings)

  TStringList() = default;
  // Deletes the objects when it owns them.
  ~TStringList() override;

  // A sorted list keeps its lines in order (CompareStrings) and inserts by that order;
  // Insert and Put on it throw EStringListError.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool value);
  bool OwnsObjects() const { return owns_objects_; }
  void SetOwnsObjects(bool value) { owns_objects_ = value; }

  // In a sorted list: the index of s, or where it would go; true when found.
  bool Find(std::string_view s, int* index) const;
  void Sort();
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

  int Add(std::string_view s) override;
  void Insert(int index, std::string_view s) override;
  void Put(int index, std::string_view s) override;
  void Delete(int index) override;
  void Clear() override;
  int IndexOf(std::string_view s) const override;

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void Changing() override;
  void Changed() override;
  int CompareStrings(std::string_view a, std::string_view b) const override;

 private:
  bool sorted_ = false;
  bool case_sensitive_ = false;
  bool owns_objects_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

}  // namespace platform::forms
