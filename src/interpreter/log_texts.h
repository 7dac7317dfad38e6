// The sentences the log says to a game's author or player, each in Japanese
// with one English sentence beside it, in parentheses. A message is made
// only through LOG_TEXT, which takes both, so no message can come in one
// language alone; the log formats put them after the place and the tag:
// "main.iet(3): [flpi] " LOG_UNKNOWN_TAG.
//
// The English says what to do about it where there is something to do.
#pragma once

#define LOG_TEXT(japanese, english) japanese " (" english ")"

// Tags and places.
#define LOG_UNKNOWN_TAG                                   \
  LOG_TEXT("未知のタグ、または未定義のマクロです。", \
           "Unknown tag or undefined macro: check its spelling, or define the macro with [macro] before it runs.")
#define LOG_PLACE_NOT_FOUND                      \
  LOG_TEXT("指定された場所は見つかりません。", \
           "No such place: check the file name and that the label is written as *name in that file.")
// After the depth and the label: "(200): " LOG_CALL_TOO_DEEP.
#define LOG_CALL_TOO_DEEP                                                \
  LOG_TEXT("呼び出しが深すぎるため、呼び出しません。",              \
           "Calls are nested too deep, so this one is not made: a [call] that never reaches its [return] " \
           "repeats.")
#define LOG_LEAVE_NOT_FOUND \
  LOG_TEXT("leave ラベルが見つかりません。", "The right-click script has no *leave label: add one.")
#define LOG_BAD_PARAMETERS \
  LOG_TEXT("パラメータが不足しているか、間違っています。", "An attribute is missing or wrong.")
#define LOG_BAD_PARAMETER LOG_TEXT("パラメータが不正です。", "An attribute is wrong.")
#define LOG_NOT_IN_BUILD \
  LOG_TEXT("このタグはこのビルドでは使用できません。", "This tag is not available in this build.")
#define LOG_EXPRESSION_FAILED                            \
  LOG_TEXT("式を計算できません。値は空になります。", \
           "The expression cannot be evaluated: the value is empty.")

// Files.
#define LOG_FILE_NOT_FOUND_OR_UNSUPPORTED                              \
  LOG_TEXT("指定されたファイルは見つからないか、非対応形式です。", \
           "The file is not there, or is of a kind the engine cannot read: check its name and folder.")
#define LOG_FILE_NOT_FOUND \
  LOG_TEXT("指定されたファイルは見つかりません。", "The file is not there: check its name and folder.")
#define LOG_FILE_UNSUPPORTED \
  LOG_TEXT("指定されたファイルは非対応形式です。", "The file is of a kind the engine cannot play.")
// After the picture's size and the bound: "17000x64 > 16384x16384: ".
#define LOG_PICTURE_TOO_LARGE                                        \
  LOG_TEXT("画像が大きすぎるため読み込めません。",               \
           "The picture is larger than a picture may be: make it smaller, or cut it into pieces.")
#define LOG_NO_SUCH_FILE LOG_TEXT("ファイルが見つかりません。", "The file is not there.")
// Before the system's reason.
#define LOG_CANNOT_WRITE LOG_TEXT("ファイルを書き込めませんでした。", "The file cannot be written.")

// Scripts.
#define LOG_SCRIPT_RELOADED                                          \
  LOG_TEXT("読み込み中のスクリプトを再び読み込もうとしました。", \
           "A Lua block loads its own file again while it is being loaded.")
#define LOG_SCRIPT_NO_MEMORY                                       \
  LOG_TEXT("メモリが足りないため、スクリプトを読み込めません。", \
           "There is not enough memory to read this script.")
#define LOG_SCRIPT_TOO_LARGE \
  LOG_TEXT("スクリプトが大きすぎるため、読み込めません。", "The script is too large to be read.")
#define LOG_SCRIPT_TRUNCATED \
  LOG_TEXT("コンパイル済みスクリプトが途中で切れています。", "The compiled script is cut short.")
#define LOG_SCRIPT_EMPTY                                                             \
  LOG_TEXT("このスクリプトは空です。タグも文もないため、すぐに終わります。", \
           "This script is empty: it holds no tag and no text, so the game ends here. Check that it was saved.")
#define LOG_UTF8_WITHOUT_CHARSET                                                                                \
  LOG_TEXT("このスクリプトは UTF-8 で書かれていますが、system.ini に CHARSET=utf-8 がないため Shift_JIS として" \
           "読まれます。UTF-8 のままなら [WINDOWS] に CHARSET=utf-8 を書いてください。",                        \
           "This script is UTF-8, but without CHARSET=utf-8 in system.ini it is read as Shift_JIS: add "        \
           "CHARSET=utf-8 to its [WINDOWS] section.")
#define LOG_SHIFT_JIS_IN_UTF8                                                                                 \
  LOG_TEXT("このスクリプトは UTF-8 ではありません (Shift_JIS のようです) が、system.ini に CHARSET=utf-8 " \
           "があるため UTF-8 として読まれます。スクリプトを UTF-8 で保存し直すか、CHARSET=utf-8 を消してください。", \
           "This script is not UTF-8 (it looks like Shift_JIS), but CHARSET=utf-8 in system.ini reads it as "  \
           "UTF-8: save the script as UTF-8, or remove CHARSET=utf-8.")

// Running without a player.
#define LOG_HEADLESS_WAIT                                                                                      \
  LOG_TEXT("ディスプレイなしで -unattended もないため、ゲームは誰もできないクリックを待ち続けます。",            \
           "There is no display and no -unattended, so the game waits for a click nobody can give: add "        \
           "-unattended to play on by itself.")
#define LOG_NEEDS_UNATTENDED \
  LOG_TEXT("このスイッチは -unattended と一緒にだけ働きます。", "This switch works only with -unattended: add it.")
