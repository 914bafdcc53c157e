// Lists of pointers (TList) and growable bit sets (TBits) with the framework's index
// errors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/exceptions.h"
#include "platform/forms/format.h"

namespace platform::forms {

// An ordered list of pointers it does not own. Index errors throw EListError
// "List index out of bounds (n)".
template <class T>
class TList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  T* Items(int index) const {
    Check(index);
    return items_[static_cast<size_t>(index)];
  }
  void Put(int index, T* item) {
    Check(index);
    items_[static_cast<size_t>(index)] = item;
  }
  T* First() const { return Items(0); }
  T* Last() const { return Items(Count() - 1); }

  int Add(T* item) {
    items_.push_back(item);
    return Count() - 1;
  }
  void Insert(int index, T* item) {
    if (index < 0 || index > Count()) Error(index);
    items_.insert(items_.begin() + index, item);
  }
  void Delete(int index) {
    Check(index);
    items_.erase(items_.begin() + index);
  }
  // Removes the first entry equal to item; returns its former index or -1.
  int Remove(T* item) {
    const int index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }
  // Like Remove, returning the item (null when absent).
  T* Extract(T* item) { return Remove(item) >= 0 ? item : nullptr; }
  int IndexOf(const T* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  }
  void Exchange(int index1, int index2) {
    Check(index1);
    Check(index2);
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  }
  void Move(int current_index, int new_index) {
    if (current_index == new_index) return;
    Check(current_index);
    Check(new_index);
    const auto at = [this](int i) { return items_.begin() + i; };
    if (current_index < new_index) {
      std::rotate(at(current_index), at(current_index + 1), at(new_index + 1));
    } else {
      std::rotate(at(new_index), at(current_index), at(current_index + 1));
    }
  }
  void Clear() { items_.clear(); }
  const std::vector<T*>& Items() const { return items_; }

 private:
  void Check(int index) const {
    if (index < 0 || index >= Count()) Error(index);
  }
  [[noreturn]] static void Error(int index) { throw EListError(Format(kSListIndexError, {index})); }

  std::vector<T*> items_;
};

// A set of bits that grows when a bit past its size is set. A negative index throws
// EBitsError "Bits index out of range".
class TBits {
 public:
  int Size() const { return static_cast<int>(bits_.size()); }
  void SetSize(int size);
  bool Bits(int index) const;
  void SetBit(int index, bool value);
  // The index of the first clear bit (Size() when all are set).
  int OpenBit() const;

 private:
  std::vector<bool> bits_;
};

}  // namespace platform::forms
