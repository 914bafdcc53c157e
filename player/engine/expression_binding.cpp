/*
 * Loads stored expression bindings, runs them and finds them by id. The list's Read makes one
 * binding per chunk, and the binding's own Read parses the text and ties the result to a target
 * property. Execute then evaluates and assigns in one call. Ids set on load, in Add or in Take
 * pass through SetId, whose shared count tells FindById's index that ids have changed.
 */
#include "player/engine/expression_binding.h"

#include "player/engine/engine.h"
#include "player/format/chunk_loop.h"
#include "player/format/chunk_stream.h"
#include "player/scene/object_id.h"

namespace plenar {

bool CExpressionBinding::Read(CEngine* engine, CChunkStream& stream) {
  bool ok = true;
  const bool opened = ReadChunksOfTag(stream, kTagExpressionRecord, [&](CChunkStream& chunk) {
    // Strings are cut to the bytes the chunk holds.
    std::string text, second;
    int32_t target_id = 0;
    int32_t id = 0;
    chunk.ReadInt(&id);
    SetId(id);
    chunk.ReadString(&text);
    chunk.ReadString(&second);
    chunk.ReadInt(&target_id);
    // A short record clears only the return value: what was read is still used, and a target id
    // that was not read stays 0, so no target is set.
    if (chunk.status() != StreamStatus::kOk) ok = false;
    // An empty stored string is none.
    text_.reset();
    second_text_.reset();
    if (!text.empty()) text_ = text;
    if (!second.empty()) second_text_ = second;
    int error = 0;
    // An empty text still yields an expression, but one without tokens, so Execute finds no result
    // and returns false.
    expression_ = ExpressionParser(engine, text.c_str(), &error);
    if (expression_) {
      expression_->SetSecondText(GetSecondText());
      if (target_id != 0 && engine) expression_->SetTarget(engine->FindObjectById(target_id));
    }
    return true;
  });
  return opened && ok;
}

bool CExpressionBinding::Execute() {
  if (!expression_) return false;
  // The expression owns this result and reuses it at the next evaluation, so it is assigned at
  // once and not freed here. "Box.b*2" with b at 5 puts 10 in the target.
  CProperty* result = expression_->Evaluate();
  if (!result || !expression_->GetTarget()) return false;
  expression_->AssignResult(result);
  return true;
}

bool CExpressionBindingList::Read(CChunkStream& stream) {
  return ReadChunksOfTag(stream, kTagExpressionBinding, [this](CChunkStream& chunk) {
    // Held until it joins: reading its expression allocates.
    auto binding = std::make_unique<CExpressionBinding>();
    binding->Read(engine_, chunk);
    Append(std::move(binding));
    return true;
  });
}

CExpressionBinding* CExpressionBindingList::Add(std::unique_ptr<CExpression> expression) {
  // Held until the list takes it: numbering it may allocate.
  auto binding = std::make_unique<CExpressionBinding>();
  binding->SetId(engine_ ? engine_->GetObjectIds().Next() : NextObjectId());
  binding->SetExpression(std::move(expression));
  CExpressionBinding* const added = binding.release();
  Append(added);
  return added;
}

CExpressionBinding* CExpressionBindingList::Take(std::unique_ptr<CExpressionBinding> binding) {
  binding->SetId(engine_ ? engine_->GetObjectIds().Next() : NextObjectId());
  CExpressionBinding* taken = binding.release();
  Append(taken);
  return taken;
}

CExpressionBinding* CExpressionBindingList::FindById(int32_t id) const {
  return ids_.Find(*this, id, CExpressionBinding::GetIdChanges());
}

namespace {
CKeyChangeCount g_binding_ids;
}  // namespace

// Writing id_ directly would leave the count unmoved and an index by id out of date.
void CExpressionBinding::SetId(int32_t id) { g_binding_ids.Set(&id_, id); }

uint64_t CExpressionBinding::GetIdChanges() { return g_binding_ids.Get(); }

}  // namespace plenar
