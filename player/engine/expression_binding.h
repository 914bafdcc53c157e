// Expressions stored with the property that receives their result, under an id by which
// actions name them. The engine's binding list owns its bindings.
//
// Stored form: the interactivity container's "72EX" chunk holds chunks until "END "; each
// "72EN" is one binding, whose chunks until "END " may hold a "7ESB":
//
//   i32 id, string text, string second text, i32 target property id (0: none)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "player/engine/expression.h"
#include "player/format/list_index.h"
#include "player/format/object_list.h"
#include "player/format/tag.h"
#include "player/scene/handle_table.h"

namespace plenar {

class CChunkStream;

inline constexpr uint32_t kTagExpressions = MakeTag("72EX");
inline constexpr uint32_t kTagExpressionBinding = MakeTag("72EN");
inline constexpr uint32_t kTagExpressionRecord = MakeTag("7ESB");

class CExpressionBinding : public CListNode {
 public:
  CExpressionBinding() = default;

  // Reads a "72EN" body: the text is parsed at once (an error leaves the binding without
  // an expression); the target is looked up among the engine's properties. False when a
  // "7ESB" ends short.
  bool Read(CEngine* engine, CChunkStream& stream);

  int32_t GetId() const { return id_; }
  void SetId(int32_t id);
  // Grows whenever any binding's id changes, so that indexes of bindings by id can tell.
  static uint64_t GetIdChanges();
  // Null when the text did not parse.
  CExpression* GetExpression() const { return expression_.get(); }
  void SetExpression(std::unique_ptr<CExpression> expression) {
    expression_ = std::move(expression);
  }
  // The stored texts, kept whether or not they parsed.
  const char* GetText() const { return text_ ? text_->c_str() : nullptr; }
  const char* GetSecondText() const { return second_text_ ? second_text_->c_str() : nullptr; }

  // Evaluates the expression and assigns the result; a binding without an expression,
  // target or result does nothing. Returns whether a result was assigned.
  bool Execute();

  // A handle to the binding (resolved empty once it is deleted): what actions hold.
  THandle<CExpressionBinding> GetHandle() const {
    return handle_slot_.HandleOf(const_cast<CExpressionBinding*>(this), nullptr);
  }

 private:
  int32_t id_ = 0;
  std::unique_ptr<CExpression> expression_;
  std::optional<std::string> text_;
  std::optional<std::string> second_text_;
  // Last: the first member to go, so a held binding reads null before its expression goes.
  mutable CHandleSlot handle_slot_;
};

class CExpressionBindingList : public CObjectList {
 public:
  explicit CExpressionBindingList(CEngine* engine) : engine_(engine) {}

  // Reads "72EN" chunks until "END " (others skipped) and appends each binding, also one
  // that ended short. False only when a chunk cannot be opened.
  bool Read(CChunkStream& stream);
  // A new binding of the expression under a new object id, appended.
  CExpressionBinding* Add(std::unique_ptr<CExpression> expression);
  // Appends a binding from another list under a new object id.
  CExpressionBinding* Take(std::unique_ptr<CExpressionBinding> binding);
  // The first binding of the id, through an index of the list.
  CExpressionBinding* FindById(int32_t id) const;
  // Bindings walked to index the list so far.
  size_t GetIdIndexWalked() const { return ids_.GetWalked(); }

 private:
  CEngine* engine_;
  CListIdIndex<CExpressionBinding> ids_;
};

}  // namespace plenar
