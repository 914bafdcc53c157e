/*
 * Keeps an ordered list of strings, each paired with an object pointer, and presents it as
 * name=value pairs, as lines of text and as a form property. TStrings works on items_ and brackets
 * its edits with Changing and Changed. TStringList turns those two calls into events, held back
 * while an update is open, and adds sorting, duplicate rules and optional ownership of the
 * objects. While sorted_ is set, IndexOf and Add use the binary search in Find, which needs the
 * order that CompareStrings defines, so Insert and Put throw.
 */
#include "platform/forms/string_list.h"

#include <algorithm>

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/format.h"
#include "platform/forms/stream.h"
#include "platform/forms/text_utils.h"

namespace platform::forms {

const ClassInfo& TStrings::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TStrings>("TStrings").Build();
  return info;
}

void TStrings::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError(Format(kSListIndexError, {index}));
}

const std::string& TStrings::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].text;
}

void TStrings::Put(int index, std::string_view s) {
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].text = std::string(s);
  Changed();
}

TObject* TStrings::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

void TStrings::PutObject(int index, TObject* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].object = object;
  Changed();
}

int TStrings::Add(std::string_view s) {
  Insert(Count(), s);
  return Count() - 1;
}

int TStrings::AddObject(std::string_view s, TObject* object) {
  const int index = Add(s);
  // Add runs change handlers, which may shrink the list, so the index is tested again before the
  // object is stored.
  if (index >= 0 && index < Count()) items_[static_cast<size_t>(index)].object = object;
  return index;
}

void TStrings::Insert(int index, std::string_view s) {
  // index may equal Count(), which appends; CheckIndex would reject that value.
  if (index < 0 || index > Count()) throw EStringListError(Format(kSListIndexError, {index}));
  Changing();
  items_.insert(items_.begin() + index, Item{std::string(s), nullptr});
  Changed();
}

void TStrings::InsertObject(int index, std::string_view s, TObject* object) {
  Insert(index, s);
  items_[static_cast<size_t>(index)].object = object;
}

void TStrings::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStrings::Clear() {
  // Clearing an empty list sends no notifications.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStrings::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

void TStrings::Move(int current_index, int new_index) {
  if (current_index == new_index) return;
  CheckIndex(current_index);
  // new_index is the place after the removal. On an unsorted list of a, b, c, Move(0, 2) leaves b,
  // c and inserts a at 2, giving b, c, a. Checking against the full count ensures that new_index
  // is still a valid insertion point once the list is one shorter.
  CheckIndex(new_index);
  WithUpdate(*this, [&] {
    const Item item = items_[static_cast<size_t>(current_index)];
    Delete(current_index);
    InsertObject(new_index, item.text, item.object);
  });
}

void TStrings::AddStrings(const TStrings& strings) {
  WithUpdate(*this, [&] {
    // Entries are appended one by one through AddObject, and the object pointers are copied, not
    // the objects.
    for (const Item& item : strings.items_) AddObject(item.text, item.object);
  });
}

int TStrings::CompareStrings(std::string_view a, std::string_view b) const {
  return CompareText(a, b);
}

int TStrings::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(items_[static_cast<size_t>(i)].text, s) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& text = items_[static_cast<size_t>(i)].text;
    // The first '=' ends the name, so "a=b=c" has the name "a" and the value "b=c". An entry
    // without '=' never matches, not even an empty name.
    const size_t eq = text.find('=');
    if (eq != std::string::npos &&
        CompareStrings(std::string_view(text).substr(0, eq), name) == 0) {
      return i;
    }
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[static_cast<size_t>(i)].object == object) return i;
  }
  return -1;
}

std::string TStrings::Names(int index) const {
  const std::string& text = Strings(index);
  const size_t eq = text.find('=');
  return eq == std::string::npos ? "" : text.substr(0, eq);
}

std::string TStrings::ValueFromIndex(int index) const {
  const std::string& text = Strings(index);
  const size_t eq = text.find('=');
  return eq == std::string::npos ? "" : text.substr(eq + 1);
}

std::string TStrings::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? "" : ValueFromIndex(index);
}

void TStrings::SetValue(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  // An empty value removes the entry, so SetValue never stores "name=" with nothing after it.
  if (value.empty()) {
    if (index >= 0) Delete(index);
  } else if (index >= 0) {
    Put(index, std::string(name) + "=" + std::string(value));
  } else {
    Add(std::string(name) + "=" + std::string(value));
  }
}

std::string TStrings::Text() const {
  std::string out;
  for (const Item& item : items_) {
    out += item.text;
    // The last line gets a break too, which lets SetText restore a trailing empty string.
    out += "\r\n";
  }
  return out;
}

void TStrings::SetText(std::string_view text) {
  WithUpdate(*this, [&] {
    Clear();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = start;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
      Add(text.substr(start, end - start));
      // Skips one line break, whether "\r\n", "\r" or "\n". For "a\r\n\nb" the next start is 3,
      // where the lone "\n" yields an empty string, then b follows. A break at the very end adds
      // no further entry.
      if (end < text.size() && text[end] == '\r') ++end;
      if (end < text.size() && text[end] == '\n') ++end;
      start = end;
    }
  });
}

void TStrings::BeginUpdate() {
  // Changing comes before the increment because TStringList::Changing stays silent once an update
  // is open. Nested calls only raise the count.
  if (update_count_ == 0) Changing();
  ++update_count_;
}

void TStrings::EndUpdate() {
  if (update_count_ == 0) return;
  // The count drops first so that Changed sees no open update and can fire. Only the outermost
  // EndUpdate notifies, and an unmatched call has already returned.
  if (--update_count_ == 0) Changed();
}

void TStrings::LoadFromStream(TStream& stream) {
  // Only the part after the stream's position is loaded. A position past the end makes Remaining
  // negative, which is treated as no text.
  const int64_t remaining = std::max<int64_t>(stream.Remaining(), 0);
  std::string text(static_cast<size_t>(remaining), '\0');
  stream.ReadBuffer(text.data(), remaining);
  SetText(text);
}

void TStrings::SaveToStream(TStream& stream) const {
  const std::string text = Text();
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStrings::LoadFromFile(const std::string& path) {
  TFileStream stream(path, fmOpenRead);
  LoadFromStream(stream);
}

void TStrings::SaveToFile(const std::string& path) const {
  TFileStream stream(path, fmCreate);
  SaveToStream(stream);
}

bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    // Compares the text exactly, without CompareStrings, so case always counts here; objects are
    // ignored.
    if (items_[static_cast<size_t>(i)].text != other.items_[static_cast<size_t>(i)].text) {
      return false;
    }
  }
  return true;
}

void TStrings::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TStrings*>(source);
  // A source that is null or not a TStrings is left to the base class.
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Without this test, Clear would empty the source before it was copied.
  if (other == this) return;
  WithUpdate(*this, [&] {
    Clear();
    AddStrings(*other);
  });
}

void TStrings::DefineProperties(TFiler& filer) {
  TPersistent::DefineProperties(filer);
  filer.DefineProperty(
      "Strings", [this](TReader& reader) { ReadStrings(reader); },
      [this](TWriter& writer) { WriteStrings(writer); }, Count() > 0);
}

void TStrings::ReadStrings(TReader& reader) {
  reader.ReadListBegin();
  WithUpdate(*this, [&] {
    // The old entries go before the stored ones are added. The list markers are read outside the
    // update, in the order WriteStrings puts them.
    Clear();
    while (!reader.EndOfList()) Add(reader.ReadString());
  });
  reader.ReadListEnd();
}

void TStrings::WriteStrings(TWriter& writer) const {
  writer.WriteListBegin();
  // Only the text is written, so object pointers do not survive a round trip.
  for (const Item& item : items_) writer.WriteString(item.text);
  writer.WriteListEnd();
}

// ---- TStringList -----------------------------------------------------------------------

const ClassInfo& TStringList::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TStringList>("TStringList").Build();
  return info;
}

TStringList::~TStringList() {
  if (owns_objects_) {
    // Deletes the objects directly, since Clear would also fire OnChanging and OnChange.
    for (Item& item : items_) delete item.object;
  }
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  // The case-sensitive order is by byte value, reduced to -1, 0 or 1.
  if (case_sensitive_) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return CompareText(a, b);
}

void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  // Existing entries are put in order before the flag lets Find search them. Turning sorting off
  // keeps the current order.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == case_sensitive_) return;
  case_sensitive_ = value;
  // The comparison has just changed, and Find would miss entries in a list still ordered by the
  // old one.
  if (sorted_) Sort();
}

bool TStringList::Find(std::string_view s, int* index) const {
  int low = 0;
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int c = CompareStrings(items_[static_cast<size_t>(mid)].text, s);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        // Under dupAccept the search goes on leftwards to the first equal entry; otherwise setting
        // low to mid ends the loop. For "b" in b, b, c the first mid is 1, so dupAccept reports 0
        // and the other settings report 1.
        if (duplicates_ != dupAccept) low = mid;
      }
    }
  }
  *index = low;
  return found;
}

void TStringList::Sort() {
  CustomSort([](const TStringList& list, int a, int b) {
    return list.CompareStrings(list.items_[static_cast<size_t>(a)].text,
                               list.items_[static_cast<size_t>(b)].text);
  });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  if (Count() < 2) return;
  Changing();
  // Sort a permutation so that the comparison sees the list as it stands.
  std::vector<int> order(static_cast<size_t>(Count()));
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Equal entries keep their relative order. For c, a, b the permutation becomes 1, 2, 0, and
  // compare receives positions in the unsorted list.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(order.size());
  for (int i : order) sorted.push_back(items_[static_cast<size_t>(i)]);
  items_ = std::move(sorted);
  Changed();
}

int TStringList::Add(std::string_view s) {
  if (!sorted_) return TStrings::Add(s);
  int index = 0;
  if (Find(s, &index)) {
    // The existing entry's index is returned and no notification is sent. The dupError case also
    // leaves the list unchanged, while dupAccept inserts before the first equal entry.
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  Changing();
  // Inserts directly at the place Find chose, because Insert throws on a sorted list.
  items_.insert(items_.begin() + index, Item{std::string(s), nullptr});
  Changed();
  return index;
}

void TStringList::Insert(int index, std::string_view s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  TStrings::Insert(index, s);
}

void TStringList::Put(int index, std::string_view s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  TStrings::Put(index, s);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  // Taken before the entry is erased. An owned object is deleted only after Changed, so it still
  // exists while OnChange runs.
  TObject* object = items_[static_cast<size_t>(index)].object;
  TStrings::Delete(index);
  if (owns_objects_) delete object;
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  std::vector<Item> old;
  // The list is already empty when the owned objects are deleted, so a destructor that looks at it
  // finds no dangling pointers.
  old.swap(items_);
  if (owns_objects_) {
    for (Item& item : old) delete item.object;
  }
  Changed();
}

int TStringList::IndexOf(std::string_view s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index = 0;
  return Find(s, &index) ? index : -1;
}

}  // namespace platform::forms
