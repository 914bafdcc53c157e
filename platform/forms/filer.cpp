/*
 * Writes a tree of components as indented text and builds the tree again from such text. TWriter
 * goes through published properties, then those an object defines itself, then its child
 * components, and appends to one string. TReader takes tokens from a FormLexer in the same
 * grammar; blocks, collections and lists share one depth counter. A component named as a
 * property's value may appear later in the text, so such references are collected and set once the
 * tree is complete, before Loaded runs. Both classes serve as the filer passed to
 * DefineProperties, so one set of definitions drives reading and writing.
 */
#include "platform/forms/filer.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/forms/collection.h"
#include "platform/forms/component.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/form_lexer.h"
#include "platform/forms/persistent.h"
#include "platform/forms/stream.h"
#include "platform/forms/text_utils.h"

namespace platform::forms {

using form_internal::FormLexer;
using form_internal::IsSymbol;
using form_internal::IsWord;
using form_internal::Token;
using form_internal::TokenKind;

namespace {

// Objects, collections and lists nest at most this deep; deeper input is rejected
// before it can exhaust the stack.
constexpr int kMaxDepth = 64;
// Characters of a string per line of the file.
constexpr int kStringChunk = 64;
// Bytes of binary data per line of the file.
constexpr size_t kBinaryChunk = 32;

// The whole text must be used up and the number must fit: "12x", an empty text and a value beyond
// 64 bits give false. On false, *value may already have been changed, as "12x" stores 12.
bool ParseInt64(const std::string& text, int64_t* value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Exact decimal text to ten-thousandths, ties of further digits to even.
bool ParseCurrency(const std::string& text, TCurrency* value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  // The amount in ten-thousandths. The wide type leaves room for scaling and rounding before the
  // final range check.
  __int128 units = 0;
  int decimals = -1;
  int rest_digit = -1;
  bool rest_nonzero = false;
  bool any = false;
  constexpr __int128 kLimit = static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    any = true;
    // Four decimals are kept. Of the rest, the first digit and whether anything nonzero follows it
    // are all that rounding needs, so the text may be of any length.
    if (decimals >= 4) {
      if (rest_digit < 0) {
        rest_digit = c - '0';
      } else if (c != '0') {
        rest_nonzero = true;
      }
      continue;
    }
    units = units * 10 + (c - '0');
    if (decimals >= 0) ++decimals;
    // Checked after each kept digit, so units cannot outgrow 128 bits however long the text is.
    // The bound is 10000 times what the result can hold, so no amount that fits is refused here.
    if (units > kLimit * 10000) return false;
  }
  // A lone "-" or "." has no digit and is refused.
  if (!any) return false;
  for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) units *= 10;
  // "1.00005" leaves 10000 with a rest of exactly 5; 10000 is even, so it stays 1.0000. "1.00015"
  // leaves the odd 10001 and becomes 1.0002. "1.000051" is past the tie and becomes 1.0001.
  if (rest_digit > 5 || (rest_digit == 5 && (rest_nonzero || (units & 1) != 0))) ++units;
  if (negative) units = -units;
  // The sign is applied before this check because the negative range reaches one further:
  // -922337203685477.5808 is accepted, the same amount without the sign is not.
  if (units > std::numeric_limits<int64_t>::max() || units < std::numeric_limits<int64_t>::min()) {
    return false;
  }
  value->value = static_cast<int64_t>(units);
  return true;
}

std::string Spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

bool IsPrintableAscii(uint32_t cp) { return cp >= 32 && cp < 127; }

}  // namespace

// ---- Literals --------------------------------------------------------------------------

std::string FormStringLiteral(std::string_view bytes, int continuation_indent) {
  if (bytes.empty()) return "''";
  std::string out;
  size_t pos = 0;
  int in_line = 0;
  bool quoted = false;
  // Printable ASCII goes inside quotes and other code points become # and their decimal number, so
  // the output is plain ASCII. The bytes of it's followed by a line feed become 'it''s'#10. The
  // flag quoted tells whether a quote is open and has to be closed before a # or a line break.
  while (pos < bytes.size()) {
    const uint32_t cp = DecodeUtf8(bytes, &pos);
    // Tested before a character is added, not after, so a string of exactly 64 characters gets no
    // trailing " +". The count is of code points, not of the bytes written.
    if (in_line == kStringChunk) {
      if (quoted) out += '\'';
      quoted = false;
      out += " +\n" + Spaces(continuation_indent);
      in_line = 0;
    }
    if (IsPrintableAscii(cp)) {
      if (!quoted) out += '\'';
      quoted = true;
      out += static_cast<char>(cp);
      if (cp == '\'') out += '\'';
    } else {
      if (quoted) out += '\'';
      quoted = false;
      out += '#' + std::to_string(cp);
    }
    ++in_line;
  }
  if (quoted) out += '\'';
  return out;
}

namespace {

// The shortest text of 3.0 is "3", which would read as an integer; it becomes "3.0". Texts with a
// point, an exponent, inf or nan already differ from an integer and are left alone.
std::string EnsureFloatForm(std::string text) {
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // 'n': inf and nan
  return text;
}

}  // namespace

// std::to_chars gives the shortest text that parses back to the same double, independent of the
// locale, and 64 bytes are enough for it.
std::string FormFloatLiteral(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return EnsureFloatForm(std::string(buf, result.ptr));
}

// Formatted as a float, not widened first: 0.1f gives "0.1", where its double value would give
// "0.10000000149011612".
std::string FormSingleLiteral(float value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return EnsureFloatForm(std::string(buf, result.ptr));
}

std::string FormCurrencyLiteral(TCurrency value) {
  // The magnitude is computed in unsigned arithmetic because the lowest int64_t has no positive
  // counterpart; negating it as a signed value would overflow.
  const bool negative = value.value < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value.value) : static_cast<uint64_t>(value.value);
  std::string fraction = std::to_string(magnitude % 10000);
  // Leading zeros carry the place value: 10500 leaves "500", padded to "0500", trimmed to "05", so
  // the text is 1.05. One digit remains even for whole amounts, as in 2.0.
  fraction.insert(0, 4 - fraction.size(), '0');
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

// ---- Reader ----------------------------------------------------------------------------

struct TReader::State {
  // text is declared before lexer, so it is already filled when the lexer is built on it. The
  // argument text_in has been moved from by then.
  explicit State(std::string text_in) : text(std::move(text_in)), lexer(text) {}

  // A reference to a component that waits for the end of the tree. The name may be dotted; the
  // path is the property's, kept for the error message. The object and the property are plain
  // pointers and must still exist when ResolveFixups runs.
  struct Fixup {
    TObject* instance;
    const PropInfo* prop;
    std::string name;
    std::string path;
  };

  std::string text;
  FormLexer lexer;
  std::vector<Fixup> fixups;
  // Components in the order they were begun, the root first. Loaded is called in this order, and
  // after a failure the list tells whose state flags to clear.
  std::vector<TComponent*> loaded;
  // The property being looked for while an object's DefineProperties runs; define_handled records
  // that one of its definitions took the value.
  std::string define_name;
  bool define_handled = false;
  int depth = 0;
};

namespace {

// Counts one nesting level for as long as it lives, so the level is given back when reading throws
// as well.
class DepthGuard {
 public:
  DepthGuard(int* depth, FormLexer& lexer) : depth_(depth) {
    if (++*depth_ > kMaxDepth) {
      // A constructor that throws gets no destructor call, so the level is taken back here. Fail
      // does not return; the parsing code relies on that by having no return after it.
      --*depth_;
      lexer.Fail("nesting too deep");
    }
  }
  ~DepthGuard() { --*depth_; }

 private:
  int* depth_;
};

}  // namespace

namespace {

struct ObjectHeader {
  std::string name;  // empty for an unnamed component
  std::string class_name;
};

// "object Name: Class" or "object Class".
ObjectHeader ReadObjectHeader(FormLexer& lex) {
  if (!IsWord(lex.Peek(), "object")) lex.Fail("'object' expected");
  lex.Next();
  ObjectHeader header;
  if (lex.Peek().kind != TokenKind::kIdent) lex.Fail("class name expected");
  // The first identifier is taken as the class until a colon shows it was the name: "object
  // Button1: TButton" moves Button1 to name and then reads TButton.
  header.class_name = lex.Next().text;
  if (IsSymbol(lex.Peek(), ':')) {
    lex.Next();
    header.name = std::move(header.class_name);
    if (lex.Peek().kind != TokenKind::kIdent) lex.Fail("class name expected");
    header.class_name = lex.Next().text;
  }
  return header;
}

// A new component of a registered class; EClassNotFound for an unknown class.
TComponent* CreateComponentOf(FormLexer& lex, const std::string& class_name, TComponent* owner) {
  const ClassInfo& info = FindClass(class_name);
  if (!info.IsComponent()) lex.Fail(class_name + " is not a component class");
  TComponent* component = info.CreateComponent(owner);
  if (component == nullptr) lex.Fail(class_name + " cannot be created");
  return component;
}

}  // namespace

namespace {
// One pointer per thread, so readers on different threads do not share a budget.
thread_local platform::base::DecodeBudget* budget_in_force = nullptr;
}  // namespace

platform::base::DecodeBudget* TDecodeScope::Current() { return budget_in_force; }

// The outermost scope on a thread wins. A scope opened inside another installs nothing and its
// destructor leaves the pointer alone, so nested reading keeps drawing on the first budget. The
// scope keeps only a pointer: the budget must outlive it, and the scope must end on the thread
// where it began.
TDecodeScope::TDecodeScope(platform::base::DecodeBudget& budget) {
  if (budget_in_force != nullptr) return;
  budget_in_force = &budget;
  installed_ = true;
}

TDecodeScope::~TDecodeScope() {
  if (installed_) budget_in_force = nullptr;
}

// The text is copied into the state, so the caller's view need not outlive the constructor.
TReader::TReader(std::string_view text) : state_(std::make_unique<State>(std::string(text))) {
  JoinDecodeBudget(text.size());
}

// Takes everything left in the stream, not one form of it; a negative remainder counts as empty.
// The size is passed on before the text is moved into the state.
TReader::TReader(TStream& stream) {
  std::string text(static_cast<size_t>(std::max<int64_t>(stream.Remaining(), 0)), '\0');
  stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  JoinDecodeBudget(text.size());
  state_ = std::make_unique<State>(std::move(text));
}

// A reader created while another budget is in force joins that one. Otherwise it makes its own,
// sized by its text, and puts it in force for readers created within its life.
void TReader::JoinDecodeBudget(uint64_t text_bytes) {
  decode_budget_ = TDecodeScope::Current();
  if (decode_budget_ != nullptr) return;
  own_budget_ = std::unique_ptr<platform::base::DecodeBudget>(
      new platform::base::DecodeBudget(platform::base::DecodeBudget::ForBytes(text_bytes)));
  decode_budget_ = own_budget_.get();
  decode_scope_ = std::make_unique<TDecodeScope>(*decode_budget_);
}

// Defined here because destroying state_ needs the full definition of State.
TReader::~TReader() = default;

// Given null, it creates the root from the class named in the text, and the caller receives the
// new object. A root passed in must be of the named class and is filled in place.
TComponent* TReader::ReadRootComponent(TComponent* root) {
  FormLexer& lex = state_->lexer;
  const auto [name, class_name] = ReadObjectHeader(lex);
  bool created = false;
  if (root == nullptr) {
    root = CreateComponentOf(lex, class_name, nullptr);
    created = true;
  } else if (!SameText(root->ClassName(), class_name)) {
    lex.Fail("the form holds a " + class_name + ", not a " + root->ClassName());
  }
  root_ = root;
  owner_ = root;
  parent_ = nullptr;
  try {
    root->Loading();
    state_->loaded.push_back(root);
    if (!name.empty()) root->SetName(name);
    root->SetState(csReading, true);
    root->ReadState(*this);
    root->SetState(csReading, false);
    if (lex.Peek().kind != TokenKind::kEnd) lex.Fail("text after the end of the form");
    // References are set before any Loaded call, so Loaded can rely on them.
    ResolveFixups();
  } catch (...) {
    // A root created here is deleted. A root passed in stays with whatever was read so far, and
    // just the loading and reading flags are taken off the components met.
    if (created) {
      delete root;
    } else {
      for (TComponent* c : state_->loaded) {
        c->SetState(csLoading, false);
        c->SetState(csReading, false);
      }
    }
    root_ = owner_ = nullptr;
    throw;
  }
  for (TComponent* c : state_->loaded) c->Loaded();
  return root;
}

void TReader::ReadData(TComponent* instance) {
  FormLexer& lex = state_->lexer;
  // Properties, then the components inside; "end" closes the block unless it is the name
  // of a property ("end = ...").
  while (!(IsWord(lex.Peek(), "end") && !IsSymbol(lex.PeekSecond(), '='))) {
    if (lex.Peek().kind == TokenKind::kEnd) lex.Fail("'end' expected");
    if (IsWord(lex.Peek(), "object") && !IsSymbol(lex.PeekSecond(), '=')) {
      // The component decides who owns and who parents its children; with no owner of its own
      // choice the root owns them. The outer pair comes back after each child because the next
      // sibling starts from it.
      TComponent* saved_owner = owner_;
      TComponent* saved_parent = parent_;
      parent_ = instance->GetChildParent();
      owner_ = instance->GetChildOwner();
      if (owner_ == nullptr) owner_ = root_;
      ReadComponent();
      owner_ = saved_owner;
      parent_ = saved_parent;
    } else {
      ReadProperty(instance);
    }
  }
  lex.Next();
}

void TReader::ReadComponent() {
  FormLexer& lex = state_->lexer;
  DepthGuard guard(&state_->depth, lex);
  const auto [name, class_name] = ReadObjectHeader(lex);
  TComponent* component = CreateComponentOf(lex, class_name, owner_);
  if (component->Owner() == nullptr) {
    // Nothing owns it, so nothing would free it.
    delete component;
    lex.Fail(class_name + " has no owner");
  }
  // The component is marked as loading and listed before anything that can throw, so that the
  // cleanup in ReadRootComponent reaches it.
  component->Loading();
  state_->loaded.push_back(component);
  // A name the component refuses is reported through Fail, like the syntax errors around it.
  try {
    if (!name.empty()) component->SetName(name);
  } catch (const Exception& e) {
    lex.Fail(e.Message());
  }
  component->SetState(csReading, true);
  component->ReadState(*this);
  component->SetState(csReading, false);
}

// Reads "Path = value". For "Font.Size = 8" the path is Font and Size: Font must be a class
// property that holds an object, and Size is then looked up on that object. Published properties
// come first; a name not found among them is offered to the object's DefineProperties.
void TReader::ReadProperty(TPersistent* instance) {
  FormLexer& lex = state_->lexer;
  std::vector<std::string> path;
  for (;;) {
    if (lex.Peek().kind != TokenKind::kIdent) lex.Fail("property name expected");
    path.push_back(lex.Next().text);
    if (!IsSymbol(lex.Peek(), '.')) break;
    lex.Next();
  }
  if (!IsSymbol(lex.Peek(), '=')) lex.Fail("'=' expected");
  lex.Next();
  std::string full_path;
  for (const std::string& p : path) full_path += (full_path.empty() ? "" : ".") + p;

  TObject* object = instance;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const PropInfo* prop = object->ClassType().FindProperty(path[i]);
    if (prop == nullptr || prop->Kind() != TypeKind::kClass) {
      lex.Fail("property " + full_path + " does not exist");
    }
    object = std::get<TObject*>(prop->Get(*object));
    if (object == nullptr) lex.Fail("property " + full_path + " has no object");
  }
  const PropInfo* prop = object->ClassType().FindProperty(path.back());
  if (prop != nullptr) {
    ReadValueInto(*object, *prop, full_path);
    return;
  }
  TPersistent* persistent = dynamic_cast<TPersistent*>(object);
  if (persistent != nullptr) {
    // A defined property may read objects that define their own (a collection of items):
    // the outer property's state comes back once the inner one is read.
    const std::string outer_name = state_->define_name;
    const bool outer_handled = state_->define_handled;
    state_->define_name = path.back();
    state_->define_handled = false;
    try {
      // The object calls back into DefineProperty or DefineBinaryProperty once per property it
      // knows, and the one whose name matches define_name consumes the value.
      persistent->DefineProperties(*this);
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      lex.Fail("error reading " + full_path + ": " + e.Message());
    }
    const bool handled = state_->define_handled;
    state_->define_handled = outer_handled;
    state_->define_name = outer_name;
    if (handled) return;
  }
  lex.Fail("property " + full_path + " does not exist");
}

// Chooses the parser by the property's kind, not by the token, and refuses a token that does not
// suit it. What is needed from next is taken before lex.Next() moves on.
void TReader::ReadValueInto(TObject& instance, const PropInfo& prop, const std::string& path) {
  FormLexer& lex = state_->lexer;
  const Token& next = lex.Peek();
  const auto invalid = [&]() { lex.Fail("invalid value for property " + path); };
  const auto assign = [&](const PropValue& value) {
    if (!prop.IsWritable()) lex.Fail("property " + path + " is read-only");
    try {
      prop.Set(instance, value);
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      lex.Fail("error reading " + path + ": " + e.Message());
    }
  };
  switch (prop.Kind()) {
    case TypeKind::kInteger:
    case TypeKind::kChar: {
      const auto& type = static_cast<const OrdinalTypeInfo&>(prop.Type());
      int64_t value = 0;
      if (next.kind == TokenKind::kInteger) {
        if (!ParseInt64(next.text, &value)) invalid();
      } else if (next.kind == TokenKind::kIdent) {
        if (!type.FromIdent(next.text, &value)) invalid();
      } else {
        invalid();
      }
      // The range is checked for numbers and named constants alike, before the setter sees the
      // value.
      if (value < type.MinValue() || value > type.MaxValue()) invalid();
      lex.Next();
      assign(value);
      return;
    }
    case TypeKind::kEnumeration: {
      const auto& type = static_cast<const EnumTypeInfo&>(prop.Type());
      if (next.kind != TokenKind::kIdent) invalid();
      const int64_t value = type.ValueOf(next.text);
      if (value < 0) invalid();
      lex.Next();
      assign(value);
      return;
    }
    case TypeKind::kSet: {
      const auto& type = static_cast<const SetTypeInfo&>(prop.Type());
      if (!IsSymbol(next, '[')) invalid();
      lex.Next();
      int64_t bits = 0;
      if (!IsSymbol(lex.Peek(), ']')) {
        for (;;) {
          if (lex.Peek().kind != TokenKind::kIdent) invalid();
          const int64_t member = type.Element().ValueOf(lex.Peek().text);
          // A set is one bit per member, and 32 members are the limit the writer keeps as well.
          // Members 0 and 3 give 1 | 8 = 9; naming a member twice changes nothing.
          if (member < 0 || member >= 32) invalid();
          bits |= int64_t{1} << member;
          lex.Next();
          if (IsSymbol(lex.Peek(), ']')) break;
          if (!IsSymbol(lex.Peek(), ',')) invalid();
          lex.Next();
        }
      }
      lex.Next();
      assign(bits);
      return;
    }
    case TypeKind::kFloat: {
      const auto& type = static_cast<const FloatTypeInfo&>(prop.Type());
      if (type.Float() == FloatType::kCurrency) {
        assign(ReadCurrency());
      } else if (type.Float() == FloatType::kSingle) {
        // Parsed as a float and then widened, since the property value carries a double for both
        // sizes.
        assign(static_cast<double>(ReadSingle()));
      } else {
        assign(ReadFloat());
      }
      return;
    }
    case TypeKind::kString:
      assign(ReadString());
      return;
    case TypeKind::kInt64:
      assign(ReadInt64());
      return;
    case TypeKind::kClass: {
      // A collection is filled in place, so its property need not be writable.
      if (IsSymbol(next, '<')) {
        TCollection* collection =
            dynamic_cast<TCollection*>(std::get<TObject*>(prop.Get(instance)));
        if (collection == nullptr) invalid();
        ReadCollection(collection);
        return;
      }
      if (next.kind != TokenKind::kIdent) invalid();
      if (IsWord(next, "nil")) {
        lex.Next();
        assign(static_cast<TObject*>(nullptr));
        return;
      }
      // Writability and class are checked now, while the lexer still stands at the property. Just
      // the lookup of the name waits for ResolveFixups.
      if (!prop.IsWritable()) lex.Fail("property " + path + " is read-only");
      if (!static_cast<const ClassInfo&>(prop.Type()).InheritsFrom(TComponent::StaticClass())) {
        invalid();
      }
      std::string name = lex.Next().text;
      while (IsSymbol(lex.Peek(), '.')) {
        lex.Next();
        if (lex.Peek().kind != TokenKind::kIdent) invalid();
        name += "." + lex.Next().text;
      }
      state_->fixups.push_back({&instance, &prop, std::move(name), path});
      return;
    }
    case TypeKind::kMethod: {
      if (next.kind != TokenKind::kIdent) invalid();
      if (IsWord(next, "nil")) {
        lex.Next();
        assign(MethodValue{});
        return;
      }
      // Handlers are looked up in the root's class and bound to the root, however deep the
      // component sits. The writer accordingly stores just methods of its root.
      const MethodInfo* method = root_->ClassType().FindMethod(next.text);
      if (method == nullptr)
        lex.Fail("method " + next.text + " not found in " + root_->ClassName());
      lex.Next();
      assign(MethodValue{method, root_});
      return;
    }
  }
  invalid();
}

void TReader::ReadPropValue(TObject& instance, const PropInfo& prop) {
  ReadValueInto(instance, prop, prop.Name());
}

void TReader::ResolveFixups() {
  for (const State::Fixup& fixup : state_->fixups) {
    TComponent* target = nullptr;
    size_t start = 0;
    // Walks the dotted name part by part. For "A.B" the parts start at 0 and 2, and start then
    // becomes 4, past the length 3, which ends the loop. The first part is the root's own name or
    // a component found from the root; each later part is searched from the one before.
    while (start <= fixup.name.size()) {
      size_t dot = fixup.name.find('.', start);
      if (dot == std::string::npos) dot = fixup.name.size();
      const std::string_view part(fixup.name.data() + start, dot - start);
      if (target == nullptr) {
        target = SameText(root_->Name(), part) ? root_ : root_->FindComponent(part);
      } else {
        target = target->FindComponent(part);
      }
      if (target == nullptr) break;
      start = dot + 1;
    }
    if (target == nullptr) throw EReadError("Unresolved reference to " + fixup.name);
    try {
      fixup.prop->Set(*fixup.instance, static_cast<TObject*>(target));
    } catch (const Exception& e) {
      throw EReadError("Error reading " + fixup.path + ": " + e.Message());
    }
  }
  state_->fixups.clear();
}

// Looks without consuming, so a caller can choose the matching Read method. The words inf and nan
// count as vaIdent here, although ReadFloat and ReadSingle accept them.
TValueType TReader::NextValue() {
  const Token& t = state_->lexer.Peek();
  switch (t.kind) {
    case TokenKind::kEnd:
      return vaNull;
    case TokenKind::kInteger:
      return vaInteger;
    case TokenKind::kFloat:
      return vaFloat;
    case TokenKind::kString:
      return vaString;
    case TokenKind::kBinary:
      return vaBinary;
    case TokenKind::kIdent:
      if (SameText(t.text, "False")) return vaFalse;
      if (SameText(t.text, "True")) return vaTrue;
      if (SameText(t.text, "nil")) return vaNil;
      return vaIdent;
    case TokenKind::kSymbol:
      if (t.symbol == '[') return vaSet;
      if (t.symbol == '(') return vaList;
      if (t.symbol == '<') return vaCollection;
      return vaNull;
  }
  return vaNull;
}

int32_t TReader::ReadInteger() {
  const int64_t value = ReadInt64();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    state_->lexer.Fail("integer out of range");
  }
  return static_cast<int32_t>(value);
}

int64_t TReader::ReadInt64() {
  FormLexer& lex = state_->lexer;
  int64_t value = 0;
  if (lex.Peek().kind != TokenKind::kInteger || !ParseInt64(lex.Peek().text, &value)) {
    lex.Fail("integer expected");
  }
  lex.Next();
  return value;
}

namespace {

// A float value: a float or integer token, or the words inf and nan.
template <class T>
bool ParseFloatToken(const Token& t, T* value) {
  // An integer token is allowed, so "3" reads as a float. std::from_chars knows inf and nan
  // itself, ignores the locale, and reports a number too large for T, which is refused instead of
  // turned into infinity.
  if (t.kind != TokenKind::kFloat && t.kind != TokenKind::kInteger &&
      !(t.kind == TokenKind::kIdent && (SameText(t.text, "inf") || SameText(t.text, "nan")))) {
    return false;
  }
  const auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), *value);
  return ec == std::errc() && end == t.text.data() + t.text.size();
}

template <class T>
T TakeFloat(FormLexer& lex) {
  T value = 0;
  if (!ParseFloatToken(lex.Peek(), &value)) lex.Fail("float expected");
  lex.Next();
  return value;
}

}  // namespace

double TReader::ReadFloat() { return TakeFloat<double>(state_->lexer); }

// Parses straight to float; going through double would round twice.
float TReader::ReadSingle() { return TakeFloat<float>(state_->lexer); }

// Reads the decimal text directly, without a double in between, so the ten-thousandths stay exact.
TCurrency TReader::ReadCurrency() {
  FormLexer& lex = state_->lexer;
  const Token& t = lex.Peek();
  TCurrency value;
  if ((t.kind != TokenKind::kFloat && t.kind != TokenKind::kInteger) ||
      !ParseCurrency(t.text, &value)) {
    lex.Fail("currency amount expected");
  }
  lex.Next();
  return value;
}

std::string TReader::ReadString() {
  FormLexer& lex = state_->lexer;
  if (lex.Peek().kind != TokenKind::kString) lex.Fail("string expected");
  return lex.Next().text;
}

std::string TReader::ReadIdent() {
  FormLexer& lex = state_->lexer;
  if (lex.Peek().kind != TokenKind::kIdent) lex.Fail("identifier expected");
  return lex.Next().text;
}

bool TReader::ReadBoolean() {
  const TValueType type = NextValue();
  if (type != vaTrue && type != vaFalse) state_->lexer.Fail("boolean expected");
  state_->lexer.Next();
  return type == vaTrue;
}

// A list spans several calls, so no guard object can hold its level: each ReadListBegin needs its
// ReadListEnd. The test before the increment gives the same limit as DepthGuard, with 64 levels
// accepted and the next refused.
void TReader::ReadListBegin() {
  FormLexer& lex = state_->lexer;
  if (!IsSymbol(lex.Peek(), '(')) lex.Fail("'(' expected");
  if (state_->depth >= kMaxDepth) lex.Fail("nesting too deep");
  ++state_->depth;
  lex.Next();
}

void TReader::ReadListEnd() {
  FormLexer& lex = state_->lexer;
  if (!IsSymbol(lex.Peek(), ')')) lex.Fail("')' expected");
  if (state_->depth > 0) --state_->depth;
  lex.Next();
}

// Also true at the end of the text, so a loop over an unclosed list stops and ReadListEnd reports
// the missing bracket.
bool TReader::EndOfList() {
  const Token& t = state_->lexer.Peek();
  return IsSymbol(t, ')') || t.kind == TokenKind::kEnd;
}

void TReader::ReadCollection(TCollection* collection) {
  FormLexer& lex = state_->lexer;
  if (!IsSymbol(lex.Peek(), '<')) lex.Fail("'<' expected");
  DepthGuard guard(&state_->depth, lex);
  lex.Next();
  WithUpdate(*collection, [&] {
    // The text replaces the items already there; without this they would stay in front of the ones
    // read.
    collection->Clear();
    while (!IsSymbol(lex.Peek(), '>')) {
      if (!IsWord(lex.Peek(), "item")) lex.Fail("'item' expected");
      lex.Next();
      TCollectionItem* item = collection->Add();
      if (item == nullptr) lex.Fail("collection items cannot be created");
      // As in ReadData, "end" closes the item unless "=" follows, which makes it a property of
      // that name.
      while (!(IsWord(lex.Peek(), "end") && !IsSymbol(lex.PeekSecond(), '='))) {
        if (lex.Peek().kind == TokenKind::kEnd) lex.Fail("'end' expected");
        ReadProperty(item);
      }
      lex.Next();
    }
  });
  lex.Next();
}

// Like ReadCollection, for items that live outside a TCollection. An item from make_item goes to
// item_read once its "end" is read, or to drop if reading it throws. An exception from item_read
// itself does not lead to drop, so item_read is responsible from its start.
void TReader::ReadObjectCollection(const std::function<TPersistent*()>& make_item,
                                   const std::function<void(TPersistent*)>& item_read,
                                   const std::function<void(TPersistent*)>& drop) {
  FormLexer& lex = state_->lexer;
  if (!IsSymbol(lex.Peek(), '<')) lex.Fail("'<' expected");
  DepthGuard guard(&state_->depth, lex);
  lex.Next();
  while (!IsSymbol(lex.Peek(), '>')) {
    if (!IsWord(lex.Peek(), "item")) lex.Fail("'item' expected");
    lex.Next();
    TPersistent* item = make_item();
    if (item == nullptr) lex.Fail("collection items cannot be created");
    try {
      while (!(IsWord(lex.Peek(), "end") && !IsSymbol(lex.PeekSecond(), '='))) {
        if (lex.Peek().kind == TokenKind::kEnd) lex.Fail("'end' expected");
        ReadProperty(item);
      }
      lex.Next();
    } catch (...) {
      drop(item);
      throw;
    }
    item_read(item);
  }
  lex.Next();
}

// Consumes exactly one value of any form, so that the next token is again a property name or an
// "end". Lists and collections recurse under the same depth limit as real reading.
void TReader::SkipValue() {
  FormLexer& lex = state_->lexer;
  switch (NextValue()) {
    case vaNull:
      lex.Fail("value expected");
    case vaList:
      ReadListBegin();
      while (!EndOfList()) SkipValue();
      ReadListEnd();
      return;
    case vaSet:
      lex.Next();
      while (!IsSymbol(lex.Peek(), ']')) {
        if (lex.Peek().kind == TokenKind::kEnd) lex.Fail("']' expected");
        lex.Next();
      }
      lex.Next();
      return;
    case vaCollection: {
      DepthGuard guard(&state_->depth, lex);
      lex.Next();
      while (!IsSymbol(lex.Peek(), '>')) {
        if (!IsWord(lex.Peek(), "item")) lex.Fail("'item' expected");
        lex.Next();
        // Inside an item, each property is its dotted name, "=" and one value; the value may
        // itself be a collection.
        while (!(IsWord(lex.Peek(), "end") && !IsSymbol(lex.PeekSecond(), '='))) {
          if (lex.Peek().kind != TokenKind::kIdent) lex.Fail("property name expected");
          lex.Next();
          while (IsSymbol(lex.Peek(), '.')) {
            lex.Next();
            lex.Next();
          }
          if (!IsSymbol(lex.Peek(), '=')) lex.Fail("'=' expected");
          lex.Next();
          SkipValue();
        }
        lex.Next();
      }
      lex.Next();
      return;
    }
    case vaIdent:
      lex.Next();
      // A component reference may be dotted, so all its parts belong to the one value.
      while (IsSymbol(lex.Peek(), '.')) {
        lex.Next();
        if (lex.Peek().kind != TokenKind::kIdent) lex.Fail("identifier expected");
        lex.Next();
      }
      return;
    default:
      lex.Next();
      return;
  }
}

// Reads just when the name is the one sought and no earlier definition took it; the write callback
// and has_data play no part. Without a read callback the value is skipped, since leaving it would
// make the parser take it for the next property.
void TReader::DefineProperty(std::string_view name, const ReaderProc& read, const WriterProc& write,
                             bool has_data) {
  if (state_->define_handled || !SameText(name, state_->define_name)) return;
  state_->define_handled = true;
  if (read) {
    read(*this);
  } else {
    SkipValue();
  }
}

void TReader::DefineBinaryProperty(std::string_view name, const StreamProc& read,
                                   const StreamProc& write, bool has_data) {
  if (state_->define_handled || !SameText(name, state_->define_name)) return;
  state_->define_handled = true;
  FormLexer& lex = state_->lexer;
  // The data is one token. It is consumed even without a read callback, which keeps the lexer in
  // step.
  if (lex.Peek().kind != TokenKind::kBinary) lex.Fail("binary data expected");
  TMemoryStream stream(lex.Next().text);
  if (read) read(stream);
}

// ---- Writer ----------------------------------------------------------------------------

TWriter::TWriter() = default;
TWriter::~TWriter() = default;

void TWriter::WriteRootComponent(TComponent* root) {
  root_ = root;
  indent_ = 0;
  WriteComponent(root);
}

// Writes one "object ... end" block. WriteState gets this writer and produces the inside, two
// columns deeper, while csWriting is set; the flag is also cleared when WriteState throws.
void TWriter::WriteComponent(TComponent* component) {
  out_ += Spaces(indent_) + "object ";
  if (!component->Name().empty()) out_ += component->Name() + ": ";
  out_ += component->ClassName() + "\n";
  indent_ += 2;
  component->SetState(csWriting, true);
  try {
    component->WriteState(*this);
  } catch (...) {
    component->SetState(csWriting, false);
    throw;
  }
  component->SetState(csWriting, false);
  indent_ -= 2;
  out_ += Spaces(indent_) + "end\n";
}

void TWriter::WriteData(TComponent* instance) {
  const std::string saved_prefix = prefix_;
  // A component's block starts its property names afresh, so a prefix from an enclosing property
  // must not leak into it. The children follow the properties.
  prefix_.clear();
  WriteProperties(instance);
  prefix_ = saved_prefix;
  instance->GetChildren([this](TComponent* child) { WriteComponent(child); }, root_);
}

void TWriter::WriteProperties(const TPersistent* instance) {
  for (const PropInfo* prop : instance->ClassType().Properties()) {
    if (prop->IsStored(*instance)) WriteProperty(instance, *prop);
  }
  // DefineProperties serves reading too and is therefore not const; the cast lets it be called on
  // the object being written.
  const_cast<TPersistent*>(instance)->DefineProperties(*this);
}

void TWriter::WriteProperty(const TPersistent* instance, const PropInfo& prop) {
  const PropValue value = prop.Get(*instance);
  switch (prop.Kind()) {
    case TypeKind::kClass: {
      TObject* object = std::get<TObject*>(value);
      if (object == nullptr) return;
      if (const auto* collection = dynamic_cast<const TCollection*>(object)) {
        BeginProperty(prop.Name());
        WriteCollection(collection);
        EndProperty(prop.Name());
        return;
      }
      const auto* component = dynamic_cast<const TComponent*>(object);
      // A component that is not a subcomponent is stored as a reference, not by its contents.
      // Subcomponents and other persistent objects fall through to the expansion into dotted lines
      // such as "Font.Size = 8".
      if (component != nullptr && !component->ComponentStyle().Contains(csSubComponent)) {
        if (!prop.IsWritable()) return;
        const std::string name = ReferenceName(component);
        // A component that cannot be named from the root is left out, since the reader could not
        // find it.
        if (name.empty()) return;
        BeginProperty(prop.Name());
        // Written directly and not through WriteIdent, because the name may have dots and so need
        // not be a single identifier.
        BeginValue();
        out_ += name;
        EndProperty(prop.Name());
        return;
      }
      if (const auto* persistent = dynamic_cast<const TPersistent*>(object)) {
        const std::string saved = prefix_;
        prefix_ += prop.Name() + ".";
        WriteProperties(persistent);
        prefix_ = saved;
      }
      return;
    }
    case TypeKind::kMethod: {
      const MethodValue& method = std::get<MethodValue>(value);
      if (method.method == nullptr || method.data != root_ || !prop.IsWritable()) return;
      BeginProperty(prop.Name());
      WriteIdent(method.method->name);
      EndProperty(prop.Name());
      return;
    }
    default:
      break;
  }
  // Default values are omitted, so reading them back relies on the object starting out with them.
  if (!prop.IsWritable() || prop.IsDefault(*instance)) return;
  BeginProperty(prop.Name());
  WritePropValue(prop, value);
  EndProperty(prop.Name());
}

void TWriter::WritePropValue(const PropInfo& prop, const PropValue& value) {
  switch (prop.Kind()) {
    case TypeKind::kInteger: {
      const auto& type = static_cast<const OrdinalTypeInfo&>(prop.Type());
      std::string ident;
      // Prefers the type's named constant for the number, which ReadValueInto turns back with
      // FromIdent.
      if (type.ToIdent(std::get<int64_t>(value), &ident)) {
        WriteIdent(ident);
      } else {
        WriteInteger(std::get<int64_t>(value));
      }
      return;
    }
    case TypeKind::kChar:
    case TypeKind::kInt64:
      WriteInteger(std::get<int64_t>(value));
      return;
    case TypeKind::kEnumeration:
      WriteIdent(static_cast<const EnumTypeInfo&>(prop.Type()).ValueName(std::get<int64_t>(value)));
      return;
    case TypeKind::kSet: {
      const auto& element = static_cast<const SetTypeInfo&>(prop.Type()).Element();
      BeginValue();
      out_ += '[';
      bool first = true;
      const int64_t bits = std::get<int64_t>(value);
      for (int i = 0; i < element.Count() && i < 32; ++i) {
        if ((bits >> i) & 1) {
          out_ += (first ? "" : ", ") + element.ValueName(i);
          first = false;
        }
      }
      out_ += ']';
      return;
    }
    case TypeKind::kFloat: {
      const auto& type = static_cast<const FloatTypeInfo&>(prop.Type());
      if (type.Float() == FloatType::kCurrency) {
        WriteCurrency(std::get<TCurrency>(value));
      } else if (type.Float() == FloatType::kSingle) {
        WriteSingle(static_cast<float>(std::get<double>(value)));
      } else {
        WriteFloat(std::get<double>(value));
      }
      return;
    }
    case TypeKind::kString:
      WriteString(std::get<std::string>(value));
      return;
    default:
      throw EWriteError("Property " + prop.Name() + " has no plain value");
  }
}

// Gives the name by which ResolveFixups finds the component again. If the root owns Frame1 and
// Frame1 owns Edit1, the result is "Frame1.Edit1". An unnamed owner on the way, or a chain that
// never reaches the root, gives an empty name.
std::string TWriter::ReferenceName(const TComponent* component) const {
  if (component->Name().empty()) return "";
  if (component == root_ || component->Owner() == root_) return component->Name();
  std::string name = component->Name();
  for (const TComponent* owner = component->Owner(); owner != nullptr; owner = owner->Owner()) {
    if (owner->Name().empty()) return "";
    name = owner->Name() + "." + name;
    if (owner == root_ || owner->Owner() == root_) return name;
  }
  return "";
}

// Opens "name = " and resets the counters that EndProperty checks. Properties do not nest, except
// that WriteObjectCollection suspends the open one while it writes its items.
void TWriter::BeginProperty(std::string_view name) {
  if (in_property_) throw EWriteError("A property was written inside another");
  in_property_ = true;
  out_ += Spaces(indent_) + prefix_ + std::string(name) + " = ";
  list_depth_ = 0;
  top_values_ = 0;
}

void TWriter::EndProperty(std::string_view name) {
  in_property_ = false;
  // Two integers in a row leave top_values_ at 2, and a forgotten WriteListEnd leaves list_depth_
  // above 0. Either would give text the reader cannot take as one value, so it is refused here.
  if (top_values_ != 1 || list_depth_ != 0) {
    throw EWriteError("Property " + prefix_ + std::string(name) + " was not written as one value");
  }
  out_ += '\n';
}

// Must come before the text of each value. In a list it starts a new line for the element;
// outside, it counts the value for EndProperty.
void TWriter::BeginValue() {
  if (!in_property_) throw EWriteError("A value was written outside a property");
  if (list_depth_ > 0) {
    out_ += '\n' + Spaces(ValueIndent());
  } else {
    ++top_values_;
  }
}

void TWriter::WriteInteger(int64_t value) {
  BeginValue();
  out_ += std::to_string(value);
}

void TWriter::WriteFloat(double value) {
  BeginValue();
  out_ += FormFloatLiteral(value);
}

void TWriter::WriteSingle(float value) {
  BeginValue();
  out_ += FormSingleLiteral(value);
}

void TWriter::WriteCurrency(TCurrency value) {
  BeginValue();
  out_ += FormCurrencyLiteral(value);
}

void TWriter::WriteString(std::string_view value) {
  BeginValue();
  out_ += FormStringLiteral(value, ValueIndent() + 2);
}

void TWriter::WriteIdent(std::string_view ident) {
  // Checked before anything is added to the output, so a word the reader could not take back never
  // gets into the text.
  if (!IsValidIdent(ident)) throw EWriteError("Not an identifier: " + std::string(ident));
  BeginValue();
  out_ += ident;
}

void TWriter::WriteBoolean(bool value) { WriteIdent(value ? "True" : "False"); }

void TWriter::WriteListBegin() {
  // Called before the depth rises, so the list itself counts as one value of the level around it.
  BeginValue();
  out_ += '(';
  ++list_depth_;
}

void TWriter::WriteListEnd() {
  if (list_depth_ == 0) throw EWriteError("List end without a list");
  --list_depth_;
  out_ += ')';
}

void TWriter::WriteCollection(const TCollection* collection) {
  WriteObjectCollection(collection->Count(),
                        [collection](int i) -> const TPersistent* { return collection->Items(i); });
}

void TWriter::WriteObjectCollection(int count, const std::function<const TPersistent*(int)>& item) {
  BeginValue();
  const int base = ValueIndent();
  out_ += '<';
  for (int i = 0; i < count; ++i) {
    out_ += '\n' + Spaces(base + 2) + "item\n";
    // The items' properties go through BeginProperty and EndProperty, which need no property open
    // and reset the counters. The outer property's state is therefore set aside for each item and
    // put back afterwards. Indentation: "item" stands two columns in from the value, its
    // properties four.
    const int saved_indent = indent_;
    const int saved_depth = list_depth_;
    const int saved_top = top_values_;
    const std::string saved_prefix = prefix_;
    indent_ = base + 4;
    list_depth_ = 0;
    prefix_.clear();
    in_property_ = false;
    WriteProperties(item(i));
    in_property_ = true;
    indent_ = saved_indent;
    list_depth_ = saved_depth;
    top_values_ = saved_top;
    prefix_ = saved_prefix;
    out_ += Spaces(base + 2) + "end";
  }
  out_ += '>';
}

void TWriter::WriteBinary(const std::vector<uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  BeginValue();
  const int base = ValueIndent();
  out_ += '{';
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A new line before every 32nd byte, so a full line holds 64 hex digits. No bytes at all give
    // "{}".
    if (i % kBinaryChunk == 0) out_ += '\n' + Spaces(base + 2);
    out_ += kHex[bytes[i] >> 4];
    out_ += kHex[bytes[i] & 15];
  }
  out_ += '}';
}

// The writing side of a defined property: without data or without a write callback the name does
// not appear. The callback must write exactly one value; several belong in a list.
void TWriter::DefineProperty(std::string_view name, const ReaderProc& read, const WriterProc& write,
                             bool has_data) {
  if (!has_data || !write) return;
  BeginProperty(name);
  write(*this);
  EndProperty(name);
}

void TWriter::DefineBinaryProperty(std::string_view name, const StreamProc& read,
                                   const StreamProc& write, bool has_data) {
  if (!has_data || !write) return;
  TMemoryStream stream;
  // The data is gathered before the property is opened, so a callback that throws leaves no
  // half-written property in the output.
  write(stream);
  BeginProperty(name);
  WriteBinary(stream.Bytes());
  EndProperty(name);
}

// ---- Convenience -----------------------------------------------------------------------

std::string ComponentToText(TComponent* root) {
  TWriter writer;
  writer.WriteRootComponent(root);
  return writer.Text();
}

// With a null root a new component is returned and belongs to the caller; otherwise the given root
// is filled and returned.
TComponent* TextToComponent(std::string_view text, TComponent* root) {
  TReader reader(text);
  return reader.ReadRootComponent(root);
}

// Writes the bare text with no length before it. ReadComponentFromStream takes all that remains,
// and text after the form's "end" is an error, so the form has to be the last thing in the stream.
void WriteComponentToStream(TStream& stream, TComponent* root) {
  const std::string text = ComponentToText(root);
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

TComponent* ReadComponentFromStream(TStream& stream, TComponent* root) {
  TReader reader(stream);
  return reader.ReadRootComponent(root);
}

}  // namespace platform::forms
