// The object model of the desktop framework, in namespace platform::forms.
//
// Brindle's libraries were written against a component framework for Windows forms; this
// layer is that framework's core for Linux, the part that draws nothing: objects with
// class information (TObject), persistent objects that can be assigned and streamed
// (TPersistent), components with owners and names (component.h), collections, string
// lists, lists and bit sets, streams, the form-file reader and writer (filer.h), and the
// runtime's conversions (conversions.h, format.h, date_time.h). The framework's names
// are kept (TPersistent, TComponent, Assign, Loaded) so that the libraries read as they
// were designed.
//
// Every class that publishes properties or can be created by name declares
//   KVX_FORMS_CLASS(TMyClass, TBase)
// in its public section and defines TMyClass::StaticClass() with a ClassBuilder
// (class_builder.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/forms/class_info.h"

#define KVX_FORMS_CLASS(Self, Base)                         \
  using ThisClass = Self;                                   \
  using Inherited = Base;                                   \
  static const ::platform::forms::ClassInfo& StaticClass(); \
  const ::platform::forms::ClassInfo& ClassType() const override { return StaticClass(); }

namespace platform::forms {

class TFiler;

// The root of every class with class information.
class TObject {
 public:
  using ThisClass = TObject;

  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const ClassInfo& StaticClass();
  virtual const ClassInfo& ClassType() const { return StaticClass(); }

  const std::string& ClassName() const { return ClassType().Name(); }
  bool ClassNameIs(std::string_view name) const;
  bool InheritsFrom(const ClassInfo& info) const { return ClassType().InheritsFrom(info); }
};

// An object whose state can be copied from another (Assign) and streamed through its
// published and defined properties.
class TPersistent : public TObject {
 public:
  KVX_FORMS_CLASS(TPersistent, TObject)

  // Copies the state of source. The base asks source to assign itself to this object
  // (AssignTo); when neither side knows the other it throws EConvertError
  // "Cannot assign a <source class> to a <class>" (source null: "nil").
  virtual void Assign(const TPersistent* source);

  // Defines the properties that are streamed by code rather than by the registry. The
  // base defines the class's extra ("_2") properties; overrides call it first.
  virtual void DefineProperties(TFiler& filer);

  // The object that owns this one in the sense of naming (a component for its
  // sub-objects), or null.
  virtual TPersistent* GetOwner() const { return nullptr; }
  // "Owner.Name" style path for messages; the class name when nothing better is known.
  virtual std::string GetNamePath() const;

 protected:
  virtual void AssignTo(TPersistent* dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

// Runs work between target.BeginUpdate() and target.EndUpdate(); EndUpdate runs when
// work throws too, before the exception goes on.
template <class T, class F>
void WithUpdate(T& target, F&& work) {
  target.BeginUpdate();
  try {
    work();
  } catch (...) {
    target.EndUpdate();
    throw;
  }
  target.EndUpdate();
}

}  // namespace platform::forms
