/*
 * Tests the process-wide store of named values of several kinds (bool, int, string, string map)
 * reached through getInstance. Absent names read as defaults, and so do names of another kind once
 * the kind check is off. Setting a name replaces its value whatever kind it had.
 */
#include "foundation/dynamic_variables.h"

#include <gtest/gtest.h>

namespace {

class DynamicVariablesTest : public ::testing::Test {
 protected:
  // Each test destroys the shared instance first and last, so no value set by one test is seen by
  // another; TearDown also turns the kind check back on, since one test turns it off.
  void SetUp() override { CDynamicVariables::destroyInstance(); }
  void TearDown() override {
    CDynamicVariables::destroyInstance();
    CDynamicVariables::setAssertOnKindMismatch(true);
  }
};

TEST_F(DynamicVariablesTest, AbsentNamesReadAsDefaults) {
  CDynamicVariables* store = CDynamicVariables::getInstance();
  EXPECT_FALSE(store->getBool("x"));
  EXPECT_EQ(0, store->getInt("x"));
  EXPECT_EQ("", store->getString("x"));
  EXPECT_TRUE(store->getStringMap("x").empty());
  std::string out = "kept";
  // fetchString returns true when the name is absent and leaves the output as it was.
  EXPECT_TRUE(store->fetchString("x", out));
  EXPECT_EQ("kept", out);
}

TEST_F(DynamicVariablesTest, ValuesRoundTripAndReplaceAnyKind) {
  CDynamicVariables* store = CDynamicVariables::getInstance();
  store->setInt("ini.Width", 1280);
  store->setBool("ini.SideCut", true);
  store->setString("GameDataPath", "/games/x/");
  store->setStringMap("ApplicationArguments", {{"0", "a"}, {"fsr", ""}});
  EXPECT_EQ(1280, store->getInt("ini.Width"));
  EXPECT_TRUE(store->getBool("ini.SideCut"));
  std::string path;
  // false means found, with the value written to path.
  EXPECT_FALSE(store->fetchString("GameDataPath", path));
  EXPECT_EQ("/games/x/", path);
  EXPECT_EQ("a", store->getStringMap("ApplicationArguments").at("0"));
  store->setString("ini.Width", "wide");
  EXPECT_EQ("wide", store->getString("ini.Width"));
  // Names are case-sensitive.
  EXPECT_EQ("", store->getString("gamedatapath"));
}

TEST_F(DynamicVariablesTest, ReadingUnderAnotherKindGivesTheDefaultInsteadOfEndingTheProcess) {
  // This must come before the mismatched reads below.
  CDynamicVariables::setAssertOnKindMismatch(false);
  CDynamicVariables* store = CDynamicVariables::getInstance();
  store->setString("ini.Boot", "main.iet");
  store->setInt("ini.Width", 800);
  EXPECT_EQ(0, store->getInt("ini.Boot"));
  EXPECT_FALSE(store->getBool("ini.Boot"));
  EXPECT_EQ("", store->getString("ini.Width"));
  std::string out = "kept";
  EXPECT_TRUE(store->fetchString("ini.Width", out));
  EXPECT_EQ("kept", out);
  EXPECT_EQ("main.iet", store->getString("ini.Boot"));
}

TEST_F(DynamicVariablesTest, DestroyInstanceStartsAFreshStore) {
  CDynamicVariables::getInstance()->setInt("a", 1);
  CDynamicVariables::destroyInstance();
  // A second destroy with no instance is harmless, and the next getInstance makes an empty store.
  CDynamicVariables::destroyInstance();
  EXPECT_EQ(0, CDynamicVariables::getInstance()->getInt("a"));
}

}  // namespace
