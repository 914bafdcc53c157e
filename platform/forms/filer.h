// Reading and writing components as form files: the text form documented in
// form_format.md. The writer stores a component with its published properties (those
// that differ from their defaults and are stored), its defined properties and its
// children; the reader creates the components by class name through the class registry,
// assigns the properties through their setters, binds events to the root's published
// methods, resolves references between components and finally calls Loaded() on every
// component it read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/decode_budget.h"
#include "platform/forms/arith.h"
#include "platform/forms/class_info.h"

namespace platform::forms {

class TCollection;
class TComponent;
class TPersistent;
class TReader;
class TStream;
class TWriter;

// While it lives, the decoders on this thread take from budget, unless a budget is already
// in force: a load joins the budget of the load it is part of. The decoders charge the most
// a step can make before they make it (DecodeBudget::Charge, refusing without counting), so
// that no step runs past the allowance, and give back what the step did not use (Release).
// The allowance is ForBytes of the bytes the load reads.
class TDecodeScope {
 public:
  explicit TDecodeScope(platform::base::DecodeBudget& budget);
  ~TDecodeScope();
  TDecodeScope(const TDecodeScope&) = delete;
  TDecodeScope& operator=(const TDecodeScope&) = delete;

  // The budget of the load under way on this thread; null when none is. Decoders take from
  // it and fail without one: no decoder makes a budget of its own.
  static platform::base::DecodeBudget* Current();

 private:
  bool installed_ = false;
};

// What a component's DefineProperties sees: a reader or a writer.
class TFiler {
 public:
  using ReaderProc = std::function<void(TReader& reader)>;
  using WriterProc = std::function<void(TWriter& writer)>;
  using StreamProc = std::function<void(TStream& stream)>;

  virtual ~TFiler() = default;

  // A property streamed by code. The writer writes it when has_data is true, calling
  // write to produce exactly one value; the reader calls read when it meets the name.
  virtual void DefineProperty(std::string_view name, const ReaderProc& read,
                              const WriterProc& write, bool has_data) = 0;
  // A property whose value is a block of bytes, read from and written to a stream.
  virtual void DefineBinaryProperty(std::string_view name, const StreamProc& read,
                                    const StreamProc& write, bool has_data) = 0;

  // The root component of the form being read or written.
  TComponent* Root() const { return root_; }

 protected:
  TComponent* root_ = nullptr;
};

// The kind of the next value in a form file.
enum TValueType {
  vaNull,  // no value: the end of a list, or of the input
  vaInteger,
  vaFloat,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaNil,
  vaSet,
  vaList,
  vaCollection,
  vaBinary
};

class TReader : public TFiler {
 public:
  // The reader keeps a copy of the text.
  explicit TReader(std::string_view text);
  // Reads the rest of the stream.
  explicit TReader(TStream& stream);
  ~TReader() override;

  // Reads one component with everything inside it. With root null the component is
  // created from its class name, which must be registered; otherwise root must be of
  // that class and is read into. Throws EReadError (or EClassNotFound) for malformed
  // text, unknown classes, properties, values, methods and references; a root the reader
  // created is deleted again then, a given root keeps what was read before the error.
  TComponent* ReadRootComponent(TComponent* root = nullptr);

  // Reads a component's properties and the components inside it, up to its "end"; the
  // work of TComponent::ReadState.
  void ReadData(TComponent* instance);

  // Values, for the readers of defined properties. Each throws EReadError when the next
  // value is of another kind.
  TValueType NextValue();
  int32_t ReadInteger();
  int64_t ReadInt64();
  double ReadFloat();
  float ReadSingle();
  TCurrency ReadCurrency();
  std::string ReadString();
  std::string ReadIdent();
  bool ReadBoolean();
  void ReadListBegin();
  void ReadListEnd();
  // True at the ")" that ends a list.
  bool EndOfList();
  // Reads "<item ... end ...>" into a collection, replacing its items.
  void ReadCollection(TCollection* collection);
  // Reads "<item ... end ...>" into objects that are not collection items: make_item gives
  // the object each item is read into, item_read hears of it once its "end" was read. An
  // object whose item fails to read is handed to drop before the error goes on.
  void ReadObjectCollection(const std::function<TPersistent*()>& make_item,
                            const std::function<void(TPersistent*)>& item_read,
                            const std::function<void(TPersistent*)>& drop);
  // Passes over one value of any kind.
  void SkipValue();
  // Reads one value of the property's kind and assigns it through the property.
  void ReadPropValue(TObject& instance, const PropInfo& prop);

  // What the compressed data inside the text may decode to, for the whole read: the
  // budget in force when the reader was made (a reader inside a load joins it), else one
  // for this text, in force while the reader lives.
  platform::base::DecodeBudget& DecodeBudget() { return *decode_budget_; }

  // The owner and parent that components read now receive.
  TComponent* Owner() const { return owner_; }
  TComponent* Parent() const { return parent_; }

  void DefineProperty(std::string_view name, const ReaderProc& read, const WriterProc& write,
                      bool has_data) override;
  void DefineBinaryProperty(std::string_view name, const StreamProc& read, const StreamProc& write,
                            bool has_data) override;

 private:
  struct State;
  void ReadComponent();
  void ReadProperty(TPersistent* instance);
  void ReadValueInto(TObject& instance, const PropInfo& prop, const std::string& path);
  void ResolveFixups();

  void JoinDecodeBudget(uint64_t text_bytes);

  std::unique_ptr<State> state_;
  std::unique_ptr<platform::base::DecodeBudget> own_budget_;
  platform::base::DecodeBudget* decode_budget_ = nullptr;
  std::unique_ptr<TDecodeScope> decode_scope_;  // after own_budget_: ends before it
  TComponent* owner_ = nullptr;
  TComponent* parent_ = nullptr;
};

class TWriter : public TFiler {
 public:
  TWriter();
  ~TWriter() override;

  // Writes root with everything inside it; the text accumulates in Text().
  void WriteRootComponent(TComponent* root);
  const std::string& Text() const { return out_; }

  // Writes a component's properties and the components inside it; the work of
  // TComponent::WriteState.
  void WriteData(TComponent* instance);
  // Writes the stored published and the defined properties of an object.
  void WriteProperties(const TPersistent* instance);

  // Values, for the writers of defined properties.
  void WriteInteger(int64_t value);
  void WriteFloat(double value);
  void WriteSingle(float value);
  void WriteCurrency(TCurrency value);
  void WriteString(std::string_view value);
  void WriteIdent(std::string_view ident);
  void WriteBoolean(bool value);
  void WriteListBegin();
  void WriteListEnd();
  void WriteCollection(const TCollection* collection);
  // The same shape for objects that are not collection items: count items, item(i) each.
  void WriteObjectCollection(int count, const std::function<const TPersistent*(int)>& item);
  void WriteBinary(const std::vector<uint8_t>& bytes);
  // One value of a property of a plain kind (ordinal, enumeration, set, float, string,
  // Int64) in the property's own notation.
  void WritePropValue(const PropInfo& prop, const PropValue& value);

  void DefineProperty(std::string_view name, const ReaderProc& read, const WriterProc& write,
                      bool has_data) override;
  void DefineBinaryProperty(std::string_view name, const StreamProc& read, const StreamProc& write,
                            bool has_data) override;

 private:
  void WriteComponent(TComponent* component);
  void WriteProperty(const TPersistent* instance, const PropInfo& prop);
  void BeginProperty(std::string_view name);
  void EndProperty(std::string_view name);
  void BeginValue();
  int ValueIndent() const { return indent_ + 2 * list_depth_; }
  std::string ReferenceName(const TComponent* component) const;

  std::string out_;
  int indent_ = 0;
  std::string prefix_;
  int list_depth_ = 0;
  int top_values_ = 0;
  bool in_property_ = false;
};

// Text of a form file for a component and what it holds.
std::string ComponentToText(TComponent* root);
// Reads a form file into root, or into a new component of the file's class when root is
// null; returns the root (see TReader::ReadRootComponent).
TComponent* TextToComponent(std::string_view text, TComponent* root = nullptr);
void WriteComponentToStream(TStream& stream, TComponent* root);
TComponent* ReadComponentFromStream(TStream& stream, TComponent* root = nullptr);

// The literal forms of the form file, shared with tools and tests.
// A string: quoted printable ASCII, other code points as #n, in lines of at most 64
// characters joined by " +" and a line break indented by continuation_indent blanks.
std::string FormStringLiteral(std::string_view bytes, int continuation_indent);
// The shortest decimal text that reads back to the same double (always with a point or
// an exponent, so that it reads as a float: 100.0, 0.1, 1e+20, inf, nan).
std::string FormFloatLiteral(double value);
std::string FormSingleLiteral(float value);
// A currency amount exactly, with at most four decimals.
std::string FormCurrencyLiteral(TCurrency value);

}  // namespace platform::forms
