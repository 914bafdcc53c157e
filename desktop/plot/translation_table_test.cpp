/*
 * Tests the translation table with links that lead back to it, with links that do nothing, and as
 * a stored form property. RoutedTable sends both links to the table's Add and Remove and logs each
 * sender, even while its pointer to the table is null. TTableHolder wraps a RoutedTable in a
 * component, so that a table can be written to form text and read into a second holder.
 */
#include "desktop/plot/translation_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/class_builder.h"
#include "platform/forms/component.h"
#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

// A table whose links come back to it, as the plot's switchboard routes them, and which
// records who was announced.
struct RoutedTable {
  RoutedTable() {
    // The links capture this, so a RoutedTable has to stay at the address where it was built.
    table = std::make_unique<TgPlotTranslationManager>(
        [this](pf::TObject* o) {
          inserted.push_back(o);
          // Still null while the table's constructor runs, as make_unique has not returned yet.
          // The table's announcement of itself is therefore logged but not routed.
          if (table) table->Add(o);
        },
        [this](pf::TObject* o) {
          removed.push_back(o);
          // Null again during table.reset(), because unique_ptr clears its pointer before deleting
          // the object. Delete has erased each entry by then, so logging is all that is left to
          // do.
          if (table) table->Remove(o);
        });
  }
  TgPlotTranslationObject* Entry(const std::string& from, const std::string& to) {
    TgPlotTranslationObject* e = table->CreateEntry();
    e->SetOriginalString(from);
    e->SetReplacementString(to);
    return e;
  }
  std::vector<pf::TObject*> inserted;
  std::vector<pf::TObject*> removed;
  // Declared last so that it is destroyed first: the table's destructor calls the remove link,
  // which writes to the removed list above.
  std::unique_ptr<TgPlotTranslationManager> table;
};

// A component storing a table as its form property, as the plot does.
class TTableHolder : public pf::TComponent {
 public:
  KVX_FORMS_CLASS(TTableHolder, pf::TComponent)
  TTableHolder() : TComponent(nullptr) {}
  void DefineProperties(pf::TFiler& filer) override {
    TComponent::DefineProperties(filer);
    // The last argument tells the filer whether there is anything to write, so an empty table
    // leaves no property in the form text.
    filer.DefineProperty(
        "TranslationManager", [this](pf::TReader& r) { routed.table->ReadTable(r); },
        [this](pf::TWriter& w) { routed.table->WriteTable(w); }, routed.table->HasEntries());
  }
  RoutedTable routed;
};

const pf::ClassInfo& TTableHolder::StaticClass() {
  static const pf::ClassInfo& info = pf::ClassBuilder<TTableHolder>("TTableHolder").Build();
  return info;
}

TEST(TranslationTableTest, LinksAreRequiredInsertFirst) {
  auto none = [](pf::TObject*) {};
  struct Case {
    bool insert, remove;
    const char* message;
  };
  // The first row leaves out both links, and the message it expects shows that the insert link is
  // tested first.
  const Case kCases[] = {
      {false, false, "OnInsert event handler can not be null"},
      {false, true, "OnInsert event handler can not be null"},
      {true, false, "OnRemove event handler can not be null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    try {
      TgPlotTranslationManager t(c.insert ? TgPlotNotifyLink(none) : nullptr,
                                 c.remove ? TgPlotNotifyLink(none) : nullptr);
      FAIL() << "constructed";
    } catch (const pf::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(TranslationTableTest, LookupIsExactAndNewestWins) {
  RoutedTable r;
  EXPECT_EQ(r.table->Translate("Null"), "Null");  // empty table: unchanged
  r.Entry("Null", "Nichts");
  r.Entry("Empty", "Leer");
  r.Entry("Null", "Rien");
  EXPECT_EQ(r.table->Count(), 3);
  // A change of case or a trailing space makes a different text, so "null" and "Null " come back
  // as they went in.
  const std::pair<const char*, const char*> kCases[] = {
      {"Null", "Rien"}, {"null", "null"}, {"Null ", "Null "}, {"Empty", "Leer"}, {"", ""}};
  for (const auto& [in, out] : kCases) EXPECT_EQ(r.table->Translate(in), out) << in;
  r.table->Delete(0);  // the newest goes: the older entry answers again
  EXPECT_EQ(r.table->Translate("Null"), "Nichts");
}

TEST(TranslationTableTest, HooksAndOwnership) {
  RoutedTable r;
  ASSERT_EQ(r.inserted.size(), 1u);
  EXPECT_EQ(r.inserted[0], r.table.get());  // the table announces itself
  TgPlotTranslationObject* a = r.Entry("A", "1");
  TgPlotTranslationObject* b = r.Entry("B", "2");
  EXPECT_EQ(a->OriginalString(), "A");
  EXPECT_EQ(r.table->Items(0), b);  // newest first
  EXPECT_EQ(r.table->Add(a), 2);    // already there: position + 1
  // The table is a TObject but not an entry, so Add must turn it away and leave the count at 2.
  EXPECT_EQ(r.table->Add(r.table.get()), 0);
  EXPECT_EQ(r.table->Count(), 2);
  EXPECT_THROW(r.table->Items(2), pf::EListError);

  // Stands alone with empty links, so neither its construction nor its destruction adds to the
  // logs.
  TgPlotTranslationObject fresh(nullptr, nullptr);
  EXPECT_EQ(fresh.OriginalString(), "Unknown");
  EXPECT_EQ(fresh.ReplacementString(), "Unknown");

  // Kept only to compare addresses; after the reset this pointer, a and b must not be followed.
  pf::TObject* table = r.table.get();
  r.table.reset();  // entries front first, then the table itself
  const std::vector<pf::TObject*> want = {b, a, table};
  EXPECT_EQ(r.removed, want);
}

TEST(TranslationTableTest, UnroutedLinksStillLeaveTheTableOwningItsEntries) {
  auto none = [](pf::TObject*) {};
  TgPlotTranslationManager t(none, none);
  t.CreateEntry()->SetOriginalString("x");
  t.CreateEntry();
  // The links do nothing, so both entries are here through CreateEntry's own call to Add.
  EXPECT_EQ(t.Count(), 2);
  t.Clear();  // must not loop on entries whose remove link goes nowhere
  EXPECT_EQ(t.Count(), 0);
}

TEST(TranslationTableTest, FormRoundTripKeepsOrderAndWinner) {
  TTableHolder holder;
  EXPECT_EQ(pf::ComponentToText(&holder).find("TranslationManager"), std::string::npos);

  holder.routed.Entry("Null", "older");
  holder.routed.Entry("Null", "newer");
  // The quotation marks check that the text form can carry them inside a string and give them
  // back.
  holder.routed.Entry("High", "Hoch \"x\"");
  const std::string text = pf::ComponentToText(&holder);
  EXPECT_NE(text.find("TranslationManager = <"), std::string::npos) << text;
  EXPECT_LT(text.find("older"), text.find("newer")) << text;  // oldest written first

  TTableHolder read;
  read.routed.Entry("stale", "gone");  // reading replaces the table
  // The holder's stale entry has to go even though the text never names it, which the lookup of
  // "stale" below confirms.
  pf::TextToComponent(text, &read);
  TgPlotTranslationManager& t = *read.routed.table;
  ASSERT_EQ(t.Count(), 3);
  // If reading had turned the order round, "older" would answer here.
  EXPECT_EQ(t.Translate("Null"), "newer");
  EXPECT_EQ(t.Translate("High"), "Hoch \"x\"");
  EXPECT_EQ(t.Translate("stale"), "stale");
  // Writing the table again must give the same text, which checks the order and strings of all
  // three entries at once.
  EXPECT_EQ(pf::ComponentToText(&read), text);
}

}  // namespace
}  // namespace brindle
