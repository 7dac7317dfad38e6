/*
 * Checks, against a started SDL video subsystem, that text input is counted per owner pointer,
 * with SDL text input on from the first claim until the last owner closes. It also checks that
 * pasting keeps only the clipboard text before its first line break.
 */
#include "platform/text_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl_video.h"

namespace {

class TextInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CSdlVideo::start()) << SDL_GetError();
    // Each test starts with SDL text input stopped, whatever starting the video left on.
    SDL_StopTextInput();
  }
  void TearDown() override { CSdlVideo::release(); }
};

}  // namespace

TEST_F(TextInputTest, SdlTextInputRunsFromTheFirstClaimToTheLast) {
  int field = 0;
  int dialog = 0;
  EXPECT_FALSE(CTextInput::isActive());
  CTextInput::open(&field);
  EXPECT_TRUE(CTextInput::isActive());
  CTextInput::open(&dialog);
  CTextInput::open(&dialog);  // a second claim of one owner counts once
  EXPECT_EQ(2, CTextInput::count());
  CTextInput::setRect(&field, 1, 2, 3, 4);
  CTextInput::setRect(&dialog, 5, 6, 7, 8);
  CTextInput::close(&dialog);
  EXPECT_TRUE(CTextInput::isActive());
  CTextInput::close(&dialog);  // not held any more: nothing happens
  EXPECT_TRUE(CTextInput::isActive());
  CTextInput::close(&field);
  EXPECT_FALSE(CTextInput::isActive());
  EXPECT_EQ(0, CTextInput::count());
}

TEST_F(TextInputTest, ThePasteTakesTheClipboardsFirstLine) {
  ASSERT_EQ(0, SDL_SetClipboardText("first line\r\nsecond"));
  EXPECT_EQ("first line", CTextInput::clipboardFirstLine());
  ASSERT_EQ(0, SDL_SetClipboardText("\xE3\x81\x82"));
  EXPECT_EQ("\xE3\x81\x82", CTextInput::clipboardFirstLine());
}
