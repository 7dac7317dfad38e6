/*
 * Tests the variable store CVariables, its interpreter subclass COrvendaVariables, and
 * CVariableReading, a snapshot of a store that is prepared in budgeted slices. The CVariables
 * tests cover defaults, pointer stability, group erasing and copying. The COrvendaVariables tests
 * cover ignored unchanged writes, the globals dirty mark, the prefix rules of erase and
 * clearGameVariables, and local scopes. The reading tests call prepare repeatedly with a work
 * budget, then walk with rewind, atEnd, next, name and value while running store changes between
 * calls. Each reading must still yield exactly the pairs copyAllTo gave when it began, taken
 * through a std::map so they are in name order.
 */
#include "interpreter/variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/orvenda_variables.h"

namespace {

// Collects just the names through copyAllTo, for comparisons that ignore values.
std::set<std::string> names(CVariables& vars) {
  std::map<std::string, std::string> all;
  vars.copyAllTo(all);
  std::set<std::string> out;
  for (const auto& kv : all) out.insert(kv.first);
  return out;
}

TEST(Variables, AbsentNamesReadAsZeroAndEmpty) {
  CVariables vars;
  EXPECT_EQ(vars.find("x"), nullptr);
  EXPECT_EQ(vars.getInt("x"), 0);
  EXPECT_EQ(vars.getString("x"), "");
  vars.setInt("x", 3);
  vars.setString("y", "0x10");
  EXPECT_EQ(vars.getString("x"), "3");
  // "0x10" is read as hexadecimal, so getInt gives 16, and the int 3 reads back as the text "3".
  EXPECT_EQ(vars.getInt("y"), 16);
}

TEST(Variables, PointersStayValidWhileTheStoreGrows) {
  CVariables vars;
  vars.setInt("first", 1);
  CVariant* first = vars.find("first");
  // 5000 inserts give the store reason to reorganize; the pointer from find must still be the same
  // object, holding the same value.
  for (int i = 0; i < 5000; ++i) vars.setInt("v" + std::to_string(i), i);
  EXPECT_EQ(first, vars.find("first"));
  EXPECT_EQ(first->getInt(), 1);
}

TEST(Variables, EraseRemovesANameOrItsGroup) {
  const struct {
    std::set<std::string> stored;
    std::string erased;
    std::set<std::string> left;
  } cases[] = {
      {{"x.1", "x.2", "xy", "y.x.1"}, "x", {"xy", "y.x.1"}},
      {{"x", "x.1", "x.2"}, "x", {"x.1", "x.2"}},
      {{"x.1.a", "x.2"}, "x", {}},
      {{"x.1.a", "x.1b"}, "x.1", {"x.1b"}},
      {{"a", "s.a", "g.a"}, "", {}},
      {{"a"}, "missing", {"a"}},
  };
  // Each case starts from a fresh store. A name held exactly is erased alone, so "x" leaves "x.1"
  // and "x.2". Otherwise the name acts as a group and takes every name that begins with it plus a
  // dot, at any depth: "x" removes "x.1.a" but not "xy" or "y.x.1", and "x.1" keeps "x.1b". ""
  // empties a plain CVariables, and an unknown name with no group changes nothing.
  for (const auto& c : cases) {
    CVariables vars;
    for (const auto& n : c.stored) vars.setInt(n, 1);
    vars.erase(c.erased);
    EXPECT_EQ(names(vars), c.left) << "erase \"" << c.erased << '"';
  }
}

TEST(Variables, CopyAllToOverwritesAndKeepsOtherEntries) {
  CVariables vars;
  vars.setInt("a", 1);
  vars.setString("b", "text");
  std::map<std::string, std::string> out{{"a", "old"}, {"z", "kept"}};
  // copyAllTo adds into the map: "a" is replaced, "z" stays, and every value arrives as text.
  vars.copyAllTo(out);
  EXPECT_EQ(out, (std::map<std::string, std::string>{{"a", "1"}, {"b", "text"}, {"z", "kept"}}));
}

// Writes that repeat the held value change nothing, not even the form.
TEST(OrvendaVariables, UnchangedWritesAreIgnored) {
  const struct {
    const char* label;
    bool heldAsText;
    std::string held;
    bool writeText;
    std::string written;
    bool textAfter;
    std::string textValue;
  } cases[] = {
      {"text 5 onto int 5", false, "5", true, "5", false, "5"},
      {"int 5 onto text 5", true, "5", false, "5", true, "5"},
      {"int 5 onto text 0x5", true, "0x5", false, "5", true, "0x5"},
      {"int 5 onto text 05", true, "05", false, "5", true, "05"},
      {"int 5 onto text ' 5'", true, " 5", false, "5", false, "5"},
      {"text 05 onto int 5", false, "5", true, "05", true, "05"},
      {"int 6 onto int 5", false, "5", false, "6", false, "6"},
  };
  // A written int matches held text only when that text is a number equal to it. So "0x5" and "05"
  // keep their text, while " 5" (not a number because of its leading space) is replaced by int 5.
  // Written text matches only the held text form, so "5" onto int 5 stays an int, but "05"
  // replaces it with text.
  for (const auto& c : cases) {
    COrvendaVariables vars;
    if (c.heldAsText) {
      vars.setString("v", c.held);
    } else {
      vars.setInt("v", std::stoi(c.held));
    }
    if (c.writeText) {
      vars.setString("v", c.written);
    } else {
      vars.setInt("v", std::stoi(c.written));
    }
    EXPECT_EQ(vars.find("v")->isString(), c.textAfter) << c.label;
    EXPECT_EQ(vars.getString("v"), c.textValue) << c.label;
  }
}

TEST(OrvendaVariables, OnlyRealGlobalChangesMarkDirty) {
  const struct {
    const char* label;
    void (*act)(COrvendaVariables&);
    bool dirty;
  } cases[] = {
      {"new g. int", [](COrvendaVariables& v) { v.setInt("g.new", 0); }, true},
      {"same g. int", [](COrvendaVariables& v) { v.setInt("g.a", 1); }, false},
      {"same g. value as text", [](COrvendaVariables& v) { v.setString("g.a", "1"); }, false},
      {"changed g. text", [](COrvendaVariables& v) { v.setString("g.a", "x"); }, true},
      {"s. change", [](COrvendaVariables& v) { v.setInt("s.a", 9); }, false},
      {"plain change", [](COrvendaVariables& v) { v.setInt("a", 9); }, false},
      {"erase g. name", [](COrvendaVariables& v) { v.erase("g.a"); }, true},
      {"erase g group", [](COrvendaVariables& v) { v.erase("g"); }, true},
      {"erase all", [](COrvendaVariables& v) { v.erase(""); }, true},
      {"erase missing g.", [](COrvendaVariables& v) { v.erase("g.none"); }, false},
      {"erase plain", [](COrvendaVariables& v) { v.erase("a"); }, false},
      {"clear game variables", [](COrvendaVariables& v) { v.clearGameVariables(); }, false},
  };
  for (const auto& c : cases) {
    // Each case starts from g.a, s.a and a, all set to 1, with the mark cleared. Only a real
    // change under "g." sets it: a new or different g. value, or an erase that removes one ("g.a",
    // the group "g", or everything). An identical value in either form, a missing name, and
    // clearGameVariables (which keeps g. names) leave it clear.
    COrvendaVariables vars;
    vars.setInt("g.a", 1);
    vars.setInt("s.a", 1);
    vars.setInt("a", 1);
    vars.setGlobalsDirty(false);
    c.act(vars);
    EXPECT_EQ(vars.isGlobalsDirty(), c.dirty) << c.label;
  }
}

TEST(OrvendaVariables, EraseAllKeepsSystemAndClearKeepsGlobals) {
  COrvendaVariables vars;
  for (const char* n : {"a", "s.a", "g.a", "t.a", "sa", "s"}) vars.setInt(n, 1);
  COrvendaVariables copy;
  for (const char* n : {"a", "s.a", "g.a", "t.a", "sa", "s"}) copy.setInt(n, 1);
  // For COrvendaVariables, erasing "" keeps only names under "s.", so "sa" and "s" go too.
  // clearGameVariables keeps both "s." and "g." names and drops the rest, "t.a" included.
  vars.erase("");
  EXPECT_EQ(names(vars), (std::set<std::string>{"s.a"}));
  copy.clearGameVariables();
  EXPECT_EQ(names(copy), (std::set<std::string>{"s.a", "g.a"}));
}

TEST(OrvendaVariables, LocalScopesShadowReadsButNotWrites) {
  COrvendaVariables vars;
  // The charset set here is inherited by pushed scopes, while their quote characters start empty.
  vars.setCharset(2);
  EXPECT_EQ(vars.getLocalScope(), nullptr);
  vars.popLocalScope();  // nothing to pop is fine
  vars.setString("b", "global b");
  COrvendaVariables* outer = vars.pushLocalScope();
  outer->setString("b", "outer b");
  // Scopes form a stack on vars, and getLocalScope returns the last one pushed, here inner.
  COrvendaVariables* inner = vars.pushLocalScope();
  EXPECT_EQ(inner->getCharset(), 2);
  EXPECT_TRUE(inner->getQuoteCharacters().empty());
  EXPECT_EQ(vars.getLocalScope(), inner);
  inner->setString("a", "local");
  // With a scope open, writes through vars still go to the store itself. Reads and find look in
  // the innermost scope first and fall back to the store.
  vars.setString("a", "global");
  EXPECT_EQ(vars.getString("a"), "local");
  EXPECT_EQ(vars.find("a"), inner->find("a"));
  EXPECT_EQ(vars.getString("b"), "global b");  // outer scopes are not consulted
  inner->setInt("n", 7);
  EXPECT_EQ(vars.getInt("n"), 7);
  // Popping makes outer the innermost scope again, so its "b" shows, while "n", written only in
  // inner, now reads as 0.
  vars.popLocalScope();
  EXPECT_EQ(vars.getString("a"), "global");
  EXPECT_EQ(vars.getString("b"), "outer b");
  EXPECT_EQ(vars.getInt("n"), 0);
  vars.popLocalScope();
  EXPECT_EQ(vars.getString("b"), "global b");
  EXPECT_EQ(vars.getLocalScopeCount(), 0u);
}

// Everything a reading hands out, in its order: prepared with `budget`
// work units per call, `between` run before every call and every step of
// the walk (where the game would run).
using Pairs = std::vector<std::pair<std::string, std::string>>;
Pairs readAll(CVariableReading& reading, size_t budget, const std::function<void()>& between) {
  // prepare is repeated until it reports the snapshot complete. between runs before each call, so
  // a change can fall between any two slices.
  for (;;) {
    between();
    size_t spent = 0;
    if (reading.prepare(budget, spent)) break;
  }
  Pairs out;
  // The walk starts with rewind. between also runs after each pair is taken, so changes can land
  // mid-walk as well.
  for (reading.rewind(); !reading.atEnd(); reading.next()) {
    out.emplace_back(reading.name(), reading.value());
    between();
  }
  return out;
}

Pairs pairsOf(CVariables& vars) {
  std::map<std::string, std::string> all;
  vars.copyAllTo(all);
  return Pairs(all.begin(), all.end());
}

// A store of a few hundred variables: texts, integers, a group, a long
// value, an empty one.
void fill(CVariables& vars) {
  // Names "v.0" to "v.299" get texts of 0 to 36 repeated letters. With the 40 ints, the long
  // value, the empty value and the "s." name, that makes 343 entries.
  for (int i = 0; i < 300; ++i)
    vars.setString("v." + std::to_string(i), std::string(static_cast<size_t>(i % 37), 'a' + i % 26));
  for (int i = 0; i < 40; ++i) vars.setInt("n" + std::to_string(i), i * 7 - 100);
  vars.setString("long", std::string(5000, 'L'));
  vars.setString("empty", "");
  vars.setString("s.kept", "system");
}

// Whatever the game does between the slices of a reading, at whatever
// point, the reading shows the store as it was when it began.
TEST(VariableReading, ShowsTheMomentItBeganWhateverTheGameDoesMeanwhile) {
  const struct {
    const char* label;
    std::function<void(std::unique_ptr<COrvendaVariables>&)> act;
  } cases[] = {
      {"values change",
       [](auto& v) {
         v->setString("v.5", "changed");
         v->setInt("n3", 99);
         v->setString("n4", "now text");
       }},
      {"a value grows large", [](auto& v) { v->setString("v.7", std::string(100000, 'x')); }},
      {"a variable is removed", [](auto& v) { v->erase("v.9"); }},
      {"a group is removed", [](auto& v) { v->erase("v"); }},
      {"everything but s. is removed", [](auto& v) { v->erase(""); }},
      {"the store is emptied", [](auto& v) { v->CVariables::erase(""); }},
      {"game variables are cleared", [](auto& v) { v->clearGameVariables(); }},
      {"removed, then made again",
       [](auto& v) {
         v->erase("v.11");
         v->setString("v.11", "again");
       }},
      {"changed, then removed",
       [](auto& v) {
         v->setString("v.12", "changed");
         v->erase("v.12");
       }},
      {"thousands are added (the store rehashes)",
       [](auto& v) {
         for (int i = 0; i < 3000; ++i) v->setInt("added" + std::to_string(i), i);
       }},
      {"another store is copied over it",
       [](auto& v) {
         CVariables other;
         other.setString("other", "x");
         // Assigning through the base reference replaces the whole content with a single variable.
         static_cast<CVariables&>(*v) = other;
       }},
      {"another reading comes and goes",
       [](auto& v) {
         // The second reading is dropped at the end of this lambda without finishing; a budget of
         // 1 must not complete it.
         auto second = v->beginReading();
         v->setString("v.13", "changed");
         size_t spent = 0;
         EXPECT_FALSE(second->prepare(1, spent));
       }},
      {"the store goes away", [](auto& v) { v.reset(); }},
  };
  for (const auto& c : cases) {
    // At every point of the reading in turn (every 5th, to keep it short).
    for (int at = 0;; at += 5) {
      // The store is rebuilt for each point. at counts calls of between, and act runs once, when
      // the count reaches at.
      auto vars = std::make_unique<COrvendaVariables>();
      fill(*vars);
      const Pairs expected = pairsOf(*vars);
      std::unique_ptr<CVariableReading> reading = vars->beginReading();
      int calls = 0;
      const Pairs read = readAll(*reading, 4096, [&] {
        if (calls++ == at) c.act(vars);
      });
      // The pairs read must equal the snapshot whether act ran during preparation, during the
      // walk, or not at all.
      ASSERT_EQ(read, expected) << c.label << ", at call " << at;
      // Once at is past the number of between calls, act never ran, so every point has been tried
      // and this case is done.
      if (calls <= at) break;
    }
  }
}

// Changes the game makes stay made: a reading keeps the values it needs,
// not the store's own.
TEST(VariableReading, TheStoreKeepsEveryChangeMadeWhileReadingsAreOpen) {
  COrvendaVariables vars;
  fill(vars);
  auto reading = vars.beginReading();
  // Open readings must not hold back the store's own changes: each write and erase shows at once.
  vars.setString("v.1", "one");
  vars.setInt("v.2", 2);
  vars.erase("v.3");
  vars.setString("new", "n");
  auto second = vars.beginReading();
  vars.setString("v.1", "one again");
  EXPECT_EQ(vars.getString("v.1"), "one again");
  EXPECT_EQ(vars.getInt("v.2"), 2);
  EXPECT_EQ(vars.find("v.3"), nullptr);
  EXPECT_EQ(vars.getString("new"), "n");
  const Pairs whileOpen = pairsOf(vars);
  // Destroying both readings must leave the contents exactly as they were while the readings were
  // open.
  reading.reset();
  second.reset();
  EXPECT_EQ(pairsOf(vars), whileOpen);
}

// Random changes between random slices of several readings begun at
// different moments: each shows its own moment, and the store ends as the
// changes left it.
TEST(VariableReading, RandomChangesNeverShowInAReading) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    COrvendaVariables vars;
    std::map<std::string, std::string> model;
    // model mirrors what the store should hold, for the final comparison.
    auto set = [&](const std::string& name, const std::string& text) {
      vars.setString(name, text);
      model[name] = text;
    };
    for (int i = 0; i < 400; ++i) set("a." + std::to_string(i), std::to_string(i));
    struct Open {
      std::unique_ptr<CVariableReading> reading;
      Pairs expected;
      Pairs read;
      bool prepared = false;
    };
    std::vector<Open> open;
    int finished = 0;
    for (int step = 0; step < 6000; ++step) {
      const uint32_t what = pick(100);
      // Names fall under "a." or "b." with numbers below 600, so writes hit both existing and new
      // names.
      const std::string name = std::string(pick(2) ? "a." : "b.") + std::to_string(pick(600));
      // Of each 100 draws, 30 write text (one in 20 of them 20000 chars long), 10 write ints and
      // 10 erase. One draw erases a group, and one clears everything one time in ten. Draws 51 to
      // 54 otherwise open a reading while fewer than three are open, and the rest advance a random
      // open reading.
      if (what < 30) {
        set(name, std::string(pick(20) == 0 ? 20000 : pick(40), static_cast<char>('a' + pick(26))));
      } else if (what < 40) {
        vars.setInt(name, static_cast<int32_t>(pick(1000)));
        // The model stores the text form the store reports for the int, since the comparisons are
        // of text.
        model[name] = vars.getString(name);
      } else if (what < 50) {
        vars.erase(name);
        model.erase(name);
      } else if (what == 50) {
        // A whole group, rarely.
        const std::string group = pick(2) ? "a" : "b";
        vars.erase(group);
        // With no exact "a" or "b" name ever stored, vars.erase treats them as groups, and the
        // model drops the matching names to agree.
        std::erase_if(model, [&](const auto& kv) { return kv.first.starts_with(group + "."); });
      } else if (what == 51 && pick(10) == 0) {
        // The qualified call runs the CVariables erase, which clears every name, unlike the
        // COrvendaVariables one, which keeps "s." names.
        vars.CVariables::erase("");
        model.clear();
      } else if (what < 55 && open.size() < 3) {
        Open o;
        // The expected pairs are taken just before the reading begins, which is the moment it must
        // show.
        o.expected = pairsOf(vars);
        o.reading = vars.beginReading();
        open.push_back(std::move(o));
      } else if (!open.empty()) {
        Open& o = open[pick(static_cast<uint32_t>(open.size()))];
        if (!o.prepared) {
          size_t spent = 0;
          // The budget per call ranges from 1 to 30000. Once prepare reports done, the reading is
          // rewound before its first pair is taken.
          o.prepared = o.reading->prepare(1 + pick(30000), spent);
          if (o.prepared) o.reading->rewind();
        } else if (!o.reading->atEnd()) {
          o.read.emplace_back(o.reading->name(), o.reading->value());
          o.reading->next();
        } else {
          // A finished reading must match its moment. It is then removed by swapping it with the
          // last entry and popping.
          ASSERT_EQ(o.read, o.expected) << "seed " << seed << ", step " << step;
          ++finished;
          std::swap(o, open.back());
          open.pop_back();
        }
      }
    }
    EXPECT_GT(finished, 3) << "seed " << seed;
    // Readings still open are destroyed before the final check of the store against the model.
    open.clear();
    EXPECT_EQ(pairsOf(vars), Pairs(model.begin(), model.end())) << "seed " << seed;
  }
}

// No call of prepare goes over its budget by more than one step of work,
// and a big store takes many calls.
TEST(VariableReading, PreparingKeepsToItsBudget) {
  CVariables vars;
  // 7919 shares no factor with 20000, so i * 7919 % 20000 visits every number below 20000 once, in
  // scattered order. For example, i=1 gives "v7919" and i=2 gives "v15838", so the store gets
  // 20000 distinct names out of order.
  for (int i = 0; i < 20000; ++i) vars.setInt("v" + std::to_string(i * 7919 % 20000), i);
  // One run of kRunLength names at kSortCost each is the slack the budget check allows for a
  // single call.
  const size_t largestStep = CVariableReading::kRunLength * CVariableReading::kSortCost;
  const size_t budget = 64 * 1024;
  auto reading = vars.beginReading();
  size_t total = 0;
  int calls = 0;
  for (bool done = false; !done; ++calls) {
    size_t spent = 0;
    done = reading->prepare(budget, spent);
    EXPECT_LE(spent, budget + largestStep);
    total += spent;
  }
  // Each name is learnt once, sorted once and merged at least once.
  const size_t least =
      20000 * (CVariableReading::kGatherCost + CVariableReading::kSortCost + CVariableReading::kMergeCost);
  EXPECT_GE(total, least);
  // The number of calls must be at least the minimum total work divided by the most one call may
  // spend.
  EXPECT_GE(static_cast<size_t>(calls), least / (budget + largestStep));
  std::vector<std::string> names;
  for (reading->rewind(); !reading->atEnd(); reading->next()) names.emplace_back(reading->name());
  EXPECT_EQ(names.size(), 20000u);
  // The finished reading must hold all 20000 names in sorted order.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace
