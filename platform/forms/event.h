// Events: method pointers that a component calls only when they are set. An event holds
// a std::function, and when it was bound to a published method (by a form reader, by
// name, or from code with a member-function pointer of a published method) also which
// method of which object, so that form writers can store it by name.
#pragma once

#include <any>
#include <functional>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>

#include "platform/forms/class_info.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/persistent.h"

namespace platform::forms {

template <class Signature>
class Event;

template <class R, class... A>
class Event<R(A...)> {
 public:
  using Signature = R(A...);
  using Function = std::function<R(A...)>;

  Event() = default;
  // A handler set from code; not streamable.
  template <class F, std::enable_if_t<std::is_constructible_v<Function, F> &&
                                          !std::is_same_v<std::decay_t<F>, Event>,
                                      int> = 0>
  Event(F&& f) : function_(std::forward<F>(f)) {}  // NOLINT: implicit by design

  // A member function of an object (declared in its class or an ancestor); streamable
  // when the object's class publishes it.
  template <class O, class C>
  requires std::is_base_of_v<C, O> Event(O* object, R (C::*member)(A...)) {
    C* target = object;
    function_ = [target, member](A... args) -> R { return (target->*member)(args...); };
    if (object != nullptr) {
      method_.method = object->ClassType().FindMethodByMember(std::any(member));
      if (method_.method != nullptr) method_.data = object;
    }
  }

  // The event bound to a published method. Throws EPropertyError when the method's
  // signature is not the event's.
  static Event FromMethod(const MethodValue& value) {
    Event e;
    if (value.method == nullptr || value.data == nullptr) return e;
    if (value.method->signature != std::type_index(typeid(Signature))) {
      throw EPropertyError("Method " + value.method->name + " does not fit the event");
    }
    e.function_ = std::any_cast<Function>(value.method->bind(value.data));
    e.method_ = value;
    return e;
  }

  // Binds to the published method of that name of data's class; false (event unchanged)
  // when there is none or its signature differs.
  bool Bind(TObject* data, std::string_view method_name) {
    if (data == nullptr) return false;
    const MethodInfo* m = data->ClassType().FindMethod(method_name);
    if (m == nullptr || m->signature != std::type_index(typeid(Signature))) return false;
    *this = FromMethod(MethodValue{m, data});
    return true;
  }

  const MethodValue& Method() const { return method_; }
  explicit operator bool() const { return static_cast<bool>(function_); }
  void Clear() { *this = Event(); }

  R operator()(A... args) const { return function_(std::forward<A>(args)...); }

 private:
  Function function_;
  MethodValue method_;
};

// procedure (Sender: TObject) of object
using TNotifyEvent = Event<void(TObject* sender)>;

}  // namespace platform::forms
