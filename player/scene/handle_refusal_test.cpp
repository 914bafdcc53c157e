// Refusals where a thing is first entered in a handle table or an alias is linked: each
// leaves the thing whole, taken again or unlinked, never half done.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "player/scene/handle_table.h"
#include "player/scene/property.h"
#include "testing/failing_allocator/failing_allocator.h"

namespace plenar {
namespace {

// A first take the table cannot grow for throws and leaves the slot untaken: the next
// take enters the thing, and its handle resolves to it (not to nothing for good).
TEST(HandleRefusalTest, ARefusedFirstTakeIsTakenAgainWhole) {
  CHandleTableRef table(new CHandleTable());
  CHandleSlot slot;
  int thing = 0;
  kvx_testing::SetAllocationCountdown(0);
  EXPECT_THROW((void)slot.HandleOf(&thing, table.get()), std::bad_alloc);
  kvx_testing::SetAllocationCountdown(-1);
  EXPECT_TRUE(kvx_testing::ArmedAllocationFailed());
  EXPECT_FALSE(slot.IsTaken());
  const THandle<int> handle = slot.HandleOf(&thing, table.get());
  EXPECT_EQ(handle.Get(), &thing);
  EXPECT_EQ(table.get()->GetLiveCount(), 1u);
  slot.Free();
  EXPECT_EQ(handle.Get(), nullptr);
  EXPECT_EQ(table.get()->GetLiveCount(), 0u);
}

// Each allocation of linking a property set's alias refused in turn: the alias is linked
// and its target knows it, or it is not linked; then the target goes before the alias,
// which must not reach it (the sanitizer build sees a read of the freed target).
TEST(HandleRefusalTest, ARefusedAliasIsNeverHalfLinked) {
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    CPropertyList list;
    auto made = std::make_unique<CProperty>(kPropertyFloat);
    made->SetName("Speed");
    CProperty* target = list.AddProperty(std::move(made));
    made = std::make_unique<CProperty>(kPropertyFloat);
    made->SetName("Alias");
    made->SetLinkName("Speed");
    CProperty* alias = list.AddProperty(std::move(made));
    kvx_testing::SetAllocationCountdown(n);
    try {
      list.LinkAliases();
    } catch (const std::bad_alloc&) {
    }
    kvx_testing::SetAllocationCountdown(-1);
    const bool refused = kvx_testing::ArmedAllocationFailed();
    if (list.FindProperty("Alias") == alias && alias->is_alias()) {
      EXPECT_EQ(alias->link_target(), target);
    }
    list.RemoveProperty(target);
    if (list.FindProperty("Alias") == alias) {
      EXPECT_FALSE(alias->is_alias());
    }
    if (!refused) {
      EXPECT_EQ(list.FindProperty("Alias"), alias);
      break;
    }
  }
}

}  // namespace
}  // namespace plenar
