// The table of what the engine says to a game's author or player: every
// line of the log, of standard error about a game, of the save files and of
// the settings is one row of it.
//
// A row is made by one of the macros below, which give it its kind and its
// text together: every sentence is in Japanese with one English sentence
// beside it, in parentheses, and the English says what to do about it where
// there is something to do. The kind says where the line goes:
//   - LOG_MISTAKE: something the author must mend (a missing file, a tag
//     that cannot do its work, a script read in the wrong code). It goes to
//     standard error once per text and place, whatever the log's mode, and
//     to the log at level 1, so that a game whose log is off is not silent
//     about what leaves its screen wrong or stuck.
//   - LOG_NOTE(level, ...): what the author may want to know but need not
//     mend (an unattended run's steps, a page break, a trace). It goes to the
//     log only, at its level (1 errors, 2 warnings, 3 trace).
// Lines whose words are not the engine's (a Lua error, the trace of a tag,
// a text of the system) are rows of a fixed format: LOG_FORMAT_MISTAKE and
// LOG_FORMAT_NOTE.
//
// A row expands to its kind and its format, two arguments: the log's calls
// take it as it is, after the place, e.g.
//     logAt(tagPlace(block, {"file"}), LOG_FILE_NOT_FOUND);
// so that the compiler checks the row's "%" fields against the arguments.
// Code that writes the line itself (start-up, save files, the settings, the
// script reader) takes the text with LOG_TEXT_OF or formats it with
// formatLogRow. Fields of a row are the script's and the system's texts, as
// "%s" arguments; the row's own words are never an argument.
#pragma once

#include "foundation/log_kind.h"

// Tags and places.
#define LOG_UNKNOWN_TAG                                      \
  LOG_MISTAKE("未知のタグ、または未定義のマクロです。", \
              "Unknown tag or undefined macro: check its spelling, or write the macro as a label *name in "  \
              "macro.iet (or in a file added by [macroadd file=...]) followed by its lines and a [return].")
#define LOG_PLACE_NOT_FOUND                         \
  LOG_MISTAKE("指定された場所は見つかりません。", \
              "No such place: check the file name and that the label is written as *name in that file.")
// After the label's place: "[call label=\"a\"] (200): " with the depth.
#define LOG_CALL_TOO_DEEP                                                                               \
  LOG_MISTAKE("(%zu): 呼び出しが深すぎるため、呼び出しません。",                                    \
              "Calls are nested too deep, so this one is not made: a [call] that never reaches its [return] " \
              "repeats.")
#define LOG_LEAVE_NOT_FOUND \
  LOG_MISTAKE("leave ラベルが見つかりません。", "The right-click script has no *leave label: add one.")
#define LOG_BAD_PARAMETERS \
  LOG_MISTAKE("パラメータが不足しているか、間違っています。", "An attribute is missing or wrong.")
#define LOG_BAD_PARAMETER LOG_MISTAKE("パラメータが不正です。", "An attribute is wrong.")
#define LOG_NOT_IN_BUILD \
  LOG_MISTAKE("このタグはこのビルドでは使用できません。", "This tag is not available in this build.")
#define LOG_EXPRESSION_FAILED                               \
  LOG_MISTAKE("式を計算できません。値は空になります。", \
              "The expression cannot be evaluated: the value is empty.")

// Files.
#define LOG_FILE_NOT_FOUND_OR_UNSUPPORTED                                 \
  LOG_MISTAKE("指定されたファイルは見つからないか、非対応形式です。", \
              "The file is not there, or is of a kind the engine cannot read: check its name and folder.")
#define LOG_FILE_NOT_FOUND \
  LOG_MISTAKE("指定されたファイルは見つかりません。", "The file is not there: check its name and folder.")
#define LOG_FILE_UNSUPPORTED \
  LOG_MISTAKE("指定されたファイルは非対応形式です。", "The file is of a kind the engine cannot play.")
// The picture's size and the bound come first: "17000x64 > 16384x16384: ".
#define LOG_PICTURE_TOO_LARGE                                          \
  LOG_MISTAKE("%dx%d > %lldx%lld: 画像が大きすぎるため読み込めません。", \
              "The picture is larger than a picture may be: make it smaller, or cut it into pieces.")
#define LOG_NO_SUCH_FILE LOG_MISTAKE("ファイルが見つかりません。", "The file is not there.")
// The system's reason follows.
#define LOG_CANNOT_WRITE LOG_MISTAKE("ファイルを書き込めませんでした。", "The file cannot be written.") " %s"

// Scripts.
#define LOG_SCRIPT_RELOADED                                             \
  LOG_MISTAKE("読み込み中のスクリプトを再び読み込もうとしました。", \
              "A Lua block loads its own file again while it is being loaded.")
#define LOG_SCRIPT_NO_MEMORY                                          \
  LOG_MISTAKE("メモリが足りないため、スクリプトを読み込めません。", \
              "There is not enough memory to read this script.")
#define LOG_SCRIPT_TOO_LARGE \
  LOG_MISTAKE("スクリプトが大きすぎるため、読み込めません。", "The script is too large to be read.")
#define LOG_SCRIPT_TRUNCATED \
  LOG_MISTAKE("コンパイル済みスクリプトが途中で切れています。", "The compiled script is cut short.")
#define LOG_SCRIPT_EMPTY                                                                \
  LOG_MISTAKE("このスクリプトは空です。タグも文もないため、すぐに終わります。", \
              "This script is empty: it holds no tag and no text, so the game ends here. Check that it was saved.")
#define LOG_UTF8_WITHOUT_CHARSET                                                                                   \
  LOG_MISTAKE("このスクリプトは UTF-8 で書かれていますが、system.ini に CHARSET=utf-8 がないため Shift_JIS として" \
              "読まれます。UTF-8 のままなら [WINDOWS] に CHARSET=utf-8 を書いてください。",                        \
              "This script is UTF-8, but without CHARSET=utf-8 in system.ini it is read as Shift_JIS: add "        \
              "CHARSET=utf-8 to its [WINDOWS] section.")
#define LOG_SHIFT_JIS_IN_UTF8                                                                                    \
  LOG_MISTAKE("このスクリプトは UTF-8 ではありません (Shift_JIS のようです) が、system.ini に CHARSET=utf-8 " \
              "があるため UTF-8 として読まれます。スクリプトを UTF-8 で保存し直すか、CHARSET=utf-8 を消してください。", \
              "This script is not UTF-8 (it looks like Shift_JIS), but CHARSET=utf-8 in system.ini reads it as "  \
              "UTF-8: save the script as UTF-8, or remove CHARSET=utf-8.")
// A message of the script reader, kept with the file until it is loaded:
// the reader's row text, then the directive's name and its row's tail.
#define LOG_SCRIPT_READER_MESSAGE LOG_FORMAT_MISTAKE("%s%s%s")
// Lua's own complaint about a [lua] block or a Lua call from a tag.
#define LOG_LUA_ERROR LOG_FORMAT_MISTAKE("[Lua] %s")
// A Lua handler of the engine (onEnterFrame, TagFilter...) that failed:
// its role, its name and Lua's complaint.
#define LOG_LUA_HANDLER_FAILED LOG_FORMAT_MISTAKE("[Lua] %s %s: %s")

// The script reader's messages, each about the line it names.
// A game without "tag.ini" meets this when a line of text begins with an
// ASCII letter, so the message says how to write such a line as text.
#define LOG_LINE_TAG_WITHOUT_SETTINGS                                                                             \
  LOG_MISTAKE("スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。"   \
              "英字で始まる行はラインタグです。文として表示するには、行頭に空白か \\ を置くか、[print data=\"...\"] " \
              "と書いてください。",                                                                             \
              "A line that begins with an ASCII letter is a line tag, dropped here with the tags on it: to show it " \
              "as text, begin it with a space or \\, or write [print data=\"...\"].")
#define LOG_LINE_TAG_NOT_DECLARED                                                                                 \
  LOG_MISTAKE("スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、" \
              "不足しているため、無視されます。",                                                               \
              "This line tag is dropped: tag.ini has no section of its name, or too few attribute names for it.")
#define LOG_ELSEIF_WITHOUT_IF \
  LOG_MISTAKE("elseif に対応する if が見つかりません。", "This [elseif] has no [if] before it.")
#define LOG_ELSEIF_AFTER_ELSE \
  LOG_MISTAKE("else の次に elseif がきています。", "This [elseif] comes after [else]: move it before the [else].")
#define LOG_ELSE_WITHOUT_IF LOG_MISTAKE("else に対応する if が見つかりません。", "This [else] has no [if] before it.")
#define LOG_ELSE_AFTER_ELSE \
  LOG_MISTAKE("else の次に else がきています。", "This [else] comes after another [else] of the same [if].")
#define LOG_END_IF_WITHOUT_IF LOG_MISTAKE("/if に対応する if が見つかりません。", "This [/if] has no [if] before it.")
#define LOG_END_LOOP_WITHOUT_LOOP \
  LOG_MISTAKE("/loop に対応する loop が見つかりません。", "This [/loop] has no [loop] before it.")
#define LOG_BAD_SCP_MODE \
  LOG_MISTAKE("&scpsupport modeパラメータが不正です。", "The mode of [&scpsupport] is missing or unknown.")
#define LOG_IF_NOT_CLOSED                              \
  LOG_MISTAKE("if に対応する /if が見つかりません。", \
              "This [if] is never closed: add its [/if]; the file ends here when it is false.")
#define LOG_LOOP_NOT_CLOSED \
  LOG_MISTAKE("loop に対応する /loop が見つかりません。", "This [loop] is never closed: add its [/loop].")
#define LOG_LUA_NOT_CLOSED                                                                  \
  LOG_MISTAKE("lua に対応する [/lua] が見つかりません。この Lua は実行しません。", \
              "This [lua] is never closed, so none of it runs: add its [/lua].")
#define LOG_QUOTE_NOT_CLOSED \
  LOG_MISTAKE("引用符 \" が閉じられていません。タグは無視されます。", "A quote \" is never closed, so the tag is dropped.")
#define LOG_COMMENT_NOT_CLOSED \
  LOG_MISTAKE("コメント /* が閉じられていません。", "A comment /* is never closed: the rest of the file is comment.")
#define LOG_TAG_NOT_CLOSED \
  LOG_MISTAKE("タグが閉じられていません。無視されます。", "A tag is never closed with \"]\", so it is dropped.")
// Around the directive's name, which the reader puts between the two.
#define LOG_UNKNOWN_DIRECTIVE_HEAD LOG_FORMAT_MISTAKE("未知のプリプロセッサ ")
#define LOG_UNKNOWN_DIRECTIVE_TAIL                                                                       \
  LOG_FORMAT_MISTAKE(" が見つかりました。無視されます。 (Unknown directive: it is ignored; the directives are " \
                     "&linetag, &scpsupport and &autoinsert.)")

// Running without a player.
#define LOG_HEADLESS_WAIT                                                                                         \
  LOG_MISTAKE("ディスプレイなしで -unattended もないため、ゲームは誰もできないクリックを待ち続けます。",            \
              "There is no display and no -unattended, so the game waits for a click nobody can give: add "        \
              "-unattended to play on by itself.")
#define LOG_NEEDS_UNATTENDED \
  LOG_MISTAKE("このスイッチは -unattended と一緒にだけ働きます。", "This switch works only with -unattended: add it.")
#define LOG_UNATTENDED_LOADING LOG_NOTE(1, "無人実行: %s をロードします。", "Unattended: loading the slot.")
#define LOG_UNATTENDED_LOAD_FAILED                                                    \
  LOG_MISTAKE("無人実行: %s をロードできません。ゲームは最初から始まります。", \
              "Unattended: the slot cannot be loaded, so the game starts from its beginning.")
#define LOG_UNATTENDED_LONG_WAIT \
  LOG_NOTE(1, "無人実行: %u 秒を過ぎた待ちを終えました。", "Unattended: a wait that went on too long was ended.")
#define LOG_UNATTENDED_DIALOG \
  LOG_NOTE(1, "無人実行: [dialog] に OK (\"%s\") で答えました。", "Unattended: the dialog was answered with OK.")
#define LOG_UNATTENDED_TYPING \
  LOG_NOTE(1, "無人実行: [ime] の入力を \"%s\" で終えました。", "Unattended: typing was ended with the text as it stood.")
#define LOG_UNATTENDED_LINK LOG_NOTE(1, "無人実行: 最初のリンクを選びました。", "Unattended: the first link was chosen.")
#define LOG_UNATTENDED_STOP \
  LOG_NOTE(1, "無人実行: [stop] で終了します。", "Unattended: a [stop] without links ends the game.")
#define LOG_UNATTENDED_SAVED \
  LOG_NOTE(1, "無人実行: クリック待ち %d を %s.dat に保存しました。", "Unattended: the click wait was saved.")
#define LOG_UNATTENDED_NOT_SAVED                                             \
  LOG_MISTAKE("無人実行: クリック待ち %d を %s.dat に保存できませんでした。", \
              "Unattended: the click wait could not be saved.")
// The system's reason follows.
#define LOG_UNATTENDED_PICTURE_FAILED                              \
  LOG_MISTAKE("無人実行: %s.png を書けません。",                 \
              "Unattended: the click wait's picture cannot be written.") " %s"

// Layers and pictures.
#define LOG_LAYER_NOT_FOUND LOG_MISTAKE("指定されたレイヤーが見つかりません。", "No layer has this id.")
#define LOG_LAYER_NOT_REMOVED                                                          \
  LOG_MISTAKE("指定されたレイヤーが見つからないため、何も削除しません。",                \
              "No layer has this id, so nothing is removed: check the id the layer was made with.")
#define LOG_ENDLINK_WITHOUT_LINK                                                \
  LOG_MISTAKE("対になる link タグが見つかりません。",                              \
              "This [/link] closes no [link]: add the [link] before its text.")
#define LOG_LINK_WITHOUT_STOP                                                                               \
  LOG_MISTAKE("この link の後に [stop] もクリック待ちもないため、リンクはクリックされずに消えます。",          \
              "No [stop] or wait follows this [link] before its page goes, so it can never be clicked: add a " \
              "[stop] after the links.")
#define LOG_LAYER_ID_MISSING LOG_MISTAKE("レイヤー名が指定されていません。", "The tag needs the layer's id.")
#define LOG_LAYER_SIZE LOG_MISTAKE("この大きさのレイヤーは作れません。", "A layer of this size cannot be made.")
#define LOG_LAYER_WITHOUT_PICTURE \
  LOG_MISTAKE("このレイヤーにはサーフェイスがありません。", "This layer holds no picture.")
#define LOG_LAYER_NOT_EDITABLE \
  LOG_MISTAKE("このレイヤーはピクセル操作できません。", "This layer's pixels cannot be edited.")
#define LOG_PNG_FAILED \
  LOG_MISTAKE("このレイヤーの画像を PNG にできませんでした。", "This layer's picture could not be made into a PNG.")
#define LOG_PICTURE_ECONOMIZED                                                                   \
  LOG_MISTAKE("この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。", \
              "This picture was loaded with economize=\"1\" for another layer and cannot be used here.")
#define LOG_PICTURE_OVER_BUDGET                                                                   \
  LOG_MISTAKE("画像 (%s) は画像に使えるメモリー (%s、うち %s 使用中) を超えるため作れません。", \
              "The picture needs more than the memory left for pictures: free layers or use smaller pictures.")
#define LOG_ANIMATION_NOT_FOUND LOG_MISTAKE("指定されたアニメーションが見つかりません。", "No animation has this id.")
#define LOG_RULE_NOT_LOADED                                                  \
  LOG_MISTAKE("エクスターナルトランジション用のルール画像が読み込めません。", \
              "The transition's rule picture cannot be loaded.")
#define LOG_RULE_NOT_GREY                                                                        \
  LOG_MISTAKE("エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。", \
              "The transition's rule picture is not greyscale.")
// The surface cache at the trace level: its size and the names of its pictures.
#define LOG_CACHE_ACTIVE LOG_FORMAT_NOTE(3, "Active(%fMB): %s")
#define LOG_CACHE_PARKED LOG_FORMAT_NOTE(3, "Cache (%fMB): %s")

// Text.
#define LOG_RUBY_NESTED LOG_MISTAKE("rubyタグは二重にできません。", "A [ruby] cannot stand inside another.")
#define LOG_RUBY_UNPAIRED LOG_MISTAKE("対になるrubyタグが見つかりません。", "This [/ruby] has no [ruby] before it.")
// A closing tag too many changes nothing on the screen: a trace.
#define LOG_CHGMSG_UNPAIRED                                                                  \
  LOG_NOTE(3, "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは %s です。", \
           "This [/chgmsg] has no [chgmsg] before it.")
#define LOG_FONT_UNPAIRED LOG_NOTE(3, "対になるfontタグが見つかりません。", "This [/font] has no [font] before it.")
// The text that was dropped follows the Japanese in parentheses.
#define LOG_TEXT_TOO_WIDE                                                                      \
  LOG_MISTAKE("このシナリオブロックは単体で一行に収まらないため無視されます。(%s)",           \
              "This text does not fit on one line by itself, so it is dropped: make it shorter or the message " \
              "layer wider.")
#define LOG_MESSAGE_LAYER_FULL                                             \
  LOG_NOTE(2, "メッセージレイヤーがあふれました。(%s)",                   \
           "The message layer is full: the rest goes on the next page after a click.")
#define LOG_MESSAGE_LAYER_CHANGED \
  LOG_NOTE(3, "メッセージレイヤーが %s に変更されました。", "Text now goes to message layer %s.")
#define LOG_TEXT_FIELD_FAILED                                                         \
  LOG_MISTAKE("テキストフィールドを表示できません (left=%s top=%s width=%s height=%s)。", \
              "The text field cannot be shown.")
#define LOG_INPUT_UNREPRESENTABLE                                                                 \
  LOG_NOTE(2, "入力された %d 文字はゲームの文字コードで表せないため入力しませんでした。", \
           "Typed characters the game's character code cannot hold were not entered.")
#define LOG_DIALOG_FAILED LOG_NOTE(1, "ダイアログを開けませんでした。", "The dialog could not be opened.")
#define LOG_ROLE_NEEDED LOG_MISTAKE("roleパラメータが必要です。", "The tag needs its role attribute.")

// Save slots and files of the save folder.
#define LOG_OUTSIDE_SAVE_FOLDER                                         \
  LOG_MISTAKE("セーブフォルダーの外を指すファイル名は使えません。", \
              "A file name that points outside the save folder is refused.")
#define LOG_BAD_PARAMETER_VALUE LOG_MISTAKE("不正なパラメータです。", "An attribute is wrong.")
#define LOG_SAVESS_WITHOUT_TAKESS \
  LOG_MISTAKE("takessタグを実行せずにsavessタグが実行されました。", "[savess] ran before any [takess].")
#define LOG_NO_SAVE_FILE LOG_MISTAKE("セーブファイルがありません。", "There is no such save file.")
#define LOG_CANNOT_CREATE LOG_MISTAKE("書き込み先ファイルが作成できません。", "The file to write cannot be made.")
#define LOG_SLOT_SCRIPT_OUTSIDE                                                                       \
  LOG_MISTAKE("セーブデータのスクリプト名 %s はゲームのフォルダーの外を指しているため、ロードしません。", \
              "The slot names a script outside the game's folder, so it is not loaded.")
#define LOG_SLOT_FILE_OUTSIDE                                                                         \
  LOG_MISTAKE("セーブデータのファイル名 %s はゲームのフォルダーの外を指しているため、ロードしません。", \
              "The slot names a file outside the game's folder, so it is not loaded.")
// After the tag's name in brackets.
#define LOG_SLOT_TAG_DENIED                                                  \
  LOG_MISTAKE("[%s] セーブデータからは実行できないタグのため無視しました。", \
              "A save slot may not run this tag, so it was ignored.")
#define LOG_SLOT_OVER_BUDGET                                                                         \
  LOG_MISTAKE("セーブデータのレイヤーは画像に使えるメモリー (%lld MB) を超えるため、ロードしません。", \
              "The slot's layers need more memory than pictures may take, so it is not loaded.")
#define LOG_SLOT_LAYER_TOO_LARGE                                                      \
  LOG_MISTAKE("セーブデータのレイヤー %s (%s x %s) は大きすぎるため、ロードしません。", \
              "A layer of the slot is too large, so the slot is not loaded.")
// The repair of a loaded slot whose script changed: fixed texts that a
// debugger knows, with the file and the block's index.
#define LOG_SLOT_REPAIRED LOG_FORMAT_NOTE(1, "ロードデータを自己修復しました file:%s index:%d->%zu")
#define LOG_SLOT_NOT_REPAIRED LOG_FORMAT_NOTE(1, "ロードデータの自己修復に失敗しました file:%s index:%d")
// The save files themselves ("saveg.dat", a slot): the file's name, then
// the name it was moved to or the system's reason.
#define LOG_SAVE_FILE_MOVED                                                   \
  LOG_MISTAKE("セーブファイル %s は壊れているため %s に移しました。", \
              "The save file is damaged, so it was moved aside under the second name.")
#define LOG_SAVE_FILE_NOT_MOVED                                                           \
  LOG_MISTAKE("セーブファイル %s は壊れていますが、別の名前に移せませんでした: %s", \
              "The save file is damaged and could not be moved aside.")
#define LOG_SAVE_FILE_NOT_WRITTEN \
  LOG_MISTAKE("セーブファイル %s を書き込めませんでした: %s", "The save file could not be written.")
// A line of the save data about its files, already made from one of the
// rows above.
#define LOG_SAVE_PROBLEM LOG_FORMAT_MISTAKE("%s")

// The save folder as start-up chooses it, on standard error. The English
// repeats the fields of the Japanese.
// The file in which a user's save folder records the game it serves:
#define LOG_SAVE_RECORD_NOT_REGULAR                                                                   \
  LOG_NOTE(2, "%s は通常のファイルではないため、このフォルダーはどのゲームも記録していないものとします。", \
           "%s is not a regular file; the folder is taken as recording no game.")
#define LOG_SAVE_RECORD_TOO_LARGE                                                                    \
  LOG_NOTE(2, "%s は %zu バイトを超えるため、このフォルダーはどのゲームも記録していないものとします。", \
           "%s is larger than %zu bytes; the folder is taken as recording no game.")
#define LOG_SAVE_RECORD_UNREADABLE                                                                \
  LOG_NOTE(2, "%s を読み込めないため、このフォルダーはどのゲームも記録していないものとします。", \
           "%s cannot be read; the folder is taken as recording no game.")
// The system's reason follows the file.
#define LOG_SAVE_RECORD_NOT_WRITTEN \
  LOG_NOTE(1, "%s を書き込めませんでした: %s", "%s could not be written: %s")
// The user's folder of the engine, then how long start-up waited for it.
#define LOG_SAVE_CHOICE_LOCKED                                                                             \
  LOG_NOTE(2, "%s は別の起動によって %d ミリ秒ロックされたままのため、そのままセーブフォルダーを選びます。", \
           "%s stayed locked by another start for %d ms; choosing the save folder regardless.")
// The folder of an earlier version, then where its saves are now.
#define LOG_SAVES_ADOPTED                                                  \
  LOG_NOTE(1, "%s のセーブはこのゲームのものになり、%s に移りました。", \
           "The saves in %s are this game's now and have moved to %s.")
// The folder, then the system's reason (a full disk, a quota).
#define LOG_SAVE_FOLDER_FULL                                                                                \
  LOG_MISTAKE("セーブフォルダー %s は今はファイルを作れません (%s)。作れるようになるまでセーブは失敗します。", \
              "The save folder %s cannot take files now (%s); saves there will fail until it can.")
// The folder, then " " and the user's data folder (or nothing when there is
// none), then ": " and why it was refused (or nothing).
#define LOG_SAVE_FOLDER_NOWHERE                                                                             \
  LOG_MISTAKE("セーブフォルダー %s にも、ユーザーのデータフォルダー%s%s%s%s にも書き込めません。",           \
              "The save folder %s cannot be written, nor can the user's data folder%s%s%s%s.")
// The folder, the user's folder the saves go to, then what the player
// should know of a new one (in English, or nothing).
#define LOG_SAVE_FOLDER_ELSEWHERE                                              \
  LOG_NOTE(1, "セーブフォルダー %s に書き込めないため、%s にセーブします%s。", \
           "The save folder %s cannot be written; saving in %s instead%s.")
// SAVEPATH_CSIDL's number.
#define LOG_SPECIAL_FOLDER_MISSING                                                                   \
  LOG_NOTE(1, "特殊フォルダー %d に当たるフォルダーが Linux にはないため、ゲームフォルダーの下にセーブします。", \
           "Special folder %d has no Linux counterpart; saving under the game folder.")
// The system's reason follows the folder.
#define LOG_SAVE_FOLDER_NOT_MADE \
  LOG_MISTAKE("セーブフォルダー %s を作れませんでした: %s", "The save folder %s could not be made: %s")
#define LOG_SAVE_FOLDER_HELD                                                                                  \
  LOG_NOTE(1, "セーブフォルダー %s はこのゲームの別のエンジンが使用中です。そのセーブを上書きしないよう、このエンジンは" \
           "もう一方が手放してからセーブし、それまでは何もセーブしません。",                                                                \
           "The save folder %s is in use by another engine of this game; this one saves there once the other " \
           "has let it go, and nothing before, so that the other's saves are not overwritten.")

// The folder, once the other engine has let it go.
#define LOG_SAVE_FOLDER_FREE                                                                              \
  LOG_NOTE(1, "セーブフォルダー %s が空きました。ここからはこのエンジンがそこにセーブします。", \
           "The save folder %s is free now; this engine saves there from here on.")

// The settings ("system.ini"), each after "system.ini(line): ", the
// section or key it is about first.
#define LOG_SECTION_NOT_READ                                                  \
  LOG_MISTAKE("%s この節は読まれません。設定は [WINDOWS] に書いてください。", \
              "This section is not read: the engine reads only [WINDOWS], so write the settings there.")
#define LOG_KEY_OUTSIDE_SECTION                                                              \
  LOG_MISTAKE("%s は節の外にあるため読まれません。[WINDOWS] の行の下に書いてください。",      \
              "This key is outside any section and is not read: write it below a [WINDOWS] line.")
#define LOG_LINE_WITHOUT_EQUALS                                          \
  LOG_MISTAKE("%s この行には \"=\" がないため読まれません。", \
              "This line has no \"=\" and is not read: write KEY=value.")
#define LOG_KEY_MISSPELT LOG_MISTAKE("%s は未知のキーです。%s のことですか?", "Unknown key: did you mean %s?")
#define LOG_KEY_UNKNOWN LOG_MISTAKE("%s は未知のキーです。読まれません。", "Unknown key: it is not read.")

// Variables and [var system=].
#define LOG_NEGATIVE_RANGE                                                      \
  LOG_MISTAKE("positionパラメータまたはlengthパラメータに負の値が設定されています。", \
              "position or length is negative.")
#define LOG_RANGE_PAST_END                                                                      \
  LOG_MISTAKE("positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。", \
              "position and length reach past the end of source.")
#define LOG_CODES_MISSING                                                                 \
  LOG_MISTAKE("変換元文字コード(from)または変換先文字コード(to)の指定がありません。", \
              "from or to is missing.")
#define LOG_FROM_UNKNOWN                                                     \
  LOG_MISTAKE("変換元文字コード(from)に未知の文字コードが指定されています。", \
              "from names an unknown character code.")
#define LOG_TO_UNKNOWN                                                       \
  LOG_MISTAKE("変換先文字コード(to)に未知の文字コードが指定されています。", \
              "to names an unknown character code.")
#define LOG_KEY_TOO_SHORT                                                      \
  LOG_MISTAKE("鍵(key)が20バイト未満のため、結果は空になります。",          \
              "The key is shorter than 20 bytes, so the result is empty.")
#define LOG_DELETE_ALL                                                                \
  LOG_NOTE(2, "nameの指定がないため、s.以外のすべての変数を削除します。",         \
           "Without a name every variable but the s. ones is deleted.")
#define LOG_IMPLODE_LIMIT                                                                     \
  LOG_MISTAKE("配列%sの要素数(%d)が多すぎるため、先頭の%d個だけを連結します。",               \
              "The array has too many elements: only the first ones are joined.")

// Running.
// A frame given back after its budget: a long loop is no mistake by itself.
#define LOG_LONG_RUN                                                                  \
  LOG_NOTE(2, "待たずに %d ミリ秒実行し続けたため、このフレームを終えます。",        \
           "The script ran this long without a wait, so this frame ends here and the next goes on.")
#define LOG_ENDLESS_RUN                                                                                        \
  LOG_MISTAKE("スクリプトが %d 秒以上待たずに実行し続けています。待ちのないループは終わりません。",              \
              "The script has run this long without any wait: a loop without a wait that never ends keeps the " \
              "game from showing anything. Add a wait ([wait time=16], [@], [stop]) or a way out of the loop.")
#define LOG_POSITION_OUTSIDE                                                        \
  LOG_NOTE(1, "実行位置 %d は範囲外です。ファイルの終わりとして扱います。",          \
           "The position is past the file's end and is taken as its end.")
#define LOG_PACK_ENTRIES_CUT                                                                      \
  LOG_MISTAKE("%s など %zu 個のエントリがファイルの終わりを越えています。終わりまでを読みます。", \
              "Entries run past the end of the pack: they are read up to its end.")
// The trace of every tag run: the tag's name and its attributes as written.
#define LOG_TAG_TRACE LOG_FORMAT_NOTE(3, "%s%s")

// Films: the film's own line at level 1 (one that cannot be played, or
// stops before its end), with the decoder's reason.
#define LOG_FILM_FAILED LOG_FORMAT_MISTAKE("%s")
#define LOG_FILM_CUT_SHORT                                                                          \
  LOG_MISTAKE("動画を最後まで再生できませんでした (%s)。",                                        \
              "The film stops before its end: its file is damaged, or of a kind the engine cannot play.")

// The network and the debugger.
#define LOG_UPLOAD_NOT_FOUND                                                        \
  LOG_ROW(true, 0,                                                                 \
          "httppostタグ %sパラメータで指定されたファイルが見つかりません。"         \
          " (The file to upload is not there.)")
#define LOG_UPLOAD_PAIR_MISSING                                                               \
  LOG_ROW(true, 0,                                                                           \
          "httppostタグ %sパラメータに対応する %sパラメータまたは %sパラメータがありません。" \
          " (An upload key has no value or file beside it.)")
// The secure connection's failure, in the system's words.
#define LOG_TLS_FAILED LOG_FORMAT_NOTE(1, "TLS: %s")
// The failure of a save-data exchange with its server, as [unison] leaves it in s.result.
#define LOG_EXCHANGE_FAILED LOG_FORMAT_NOTE(1, "%s")
#define LOG_DEBUG_SERVER_OFF                                                                          \
  LOG_MISTAKE("system.ini の DEBUG_MODE が 0 のため、デバッグサーバーは無効です。",               \
              "DEBUG_MODE is 0 in system.ini: no debug server. Set DEBUG_MODE to 1 or 2 to debug the game.")
// The system's reason follows.
#define LOG_DEBUG_PORT_TAKEN                                                               \
  LOG_MISTAKE("デバッグサーバーは 127.0.0.1:%d での待ち受けに失敗しました。",                   \
              "The debug server cannot listen on this port: another program may hold it.") " %s"
// On standard error, since the log of that debug mode went into the
// channel: its name, twice.
#define LOG_DEBUG_CHANNEL_BROKE                                                                       \
  LOG_NOTE(1, "デバッガーとの通信路 %s が壊れたため、通信路なしで続けます。",                        \
           "The debugger channel %s broke (its memory or a semaphore was shrunk or removed); the game " \
           "goes on without it.")
#define LOG_DEBUG_SERVER_ON \
  LOG_NOTE(2, "デバッグサーバーは http://127.0.0.1:%d/ で待ち受けています。", "The debug server is listening.")

// The log's own lines: the count of a line that came again in a row past
// those written, and the end of the mistakes told on standard error.
#define LOG_LINE_REPEATED \
  LOG_NOTE(0, "上の行はさらに %zu 回繰り返されました。", "The line above was repeated %zu more times.")
#define LOG_NO_MORE_MISTAKES \
  LOG_MISTAKE("これ以上の誤りは標準エラー出力に書きません。", "No further mistakes are written to standard error.")

// Start-up: the report of a game that cannot start, shown in a box and on
// standard error. The boot script's name, the game's folder and the pack
// come as fields.
#define LOG_BOOT_NOT_READ \
  LOG_MISTAKE("起動スクリプトの読み込みに失敗しました。", "The start-up script could not be read.")
#define LOG_BOOT_UNREADABLE \
  LOG_MISTAKE("%s はありますが、読み込めませんでした。", "%s is there, but could not be read.")
#define LOG_BOOT_NOT_IN_FOLDER \
  LOG_MISTAKE("%s がゲームフォルダー %s に見つかりません。", "%s was not found in %s.")
#define LOG_BOOT_NOT_IN_FOLDER_OR_PACK                                   \
  LOG_MISTAKE("%s がゲームフォルダー %s にもパック %s にも見つかりません。", \
              "%s was not found in %s nor in the pack %s.")
// A folder, a FIFO or a device stands where the start-up script should.
#define LOG_BOOT_NOT_A_FILE                                                                            \
  LOG_MISTAKE("%s はゲームフォルダー %s にありますが、ファイルではありません (フォルダーなど)。",     \
              "%s in %s is no regular file (a folder, a FIFO or a device): the start-up script must be a " \
              "file.")
// An editor that hides extensions saved "main.iet" as "main.iet.txt".
#define LOG_BOOT_WITH_EXTRA_EXTENSION \
  LOG_MISTAKE("%s があります。名前を %s に変えてください。", "There is a %s: rename it to %s.")
#define LOG_PACK_SCRAMBLED                                                              \
  LOG_MISTAKE("パックファイル %s のバージョン %d はスクランブルされているため読み込めません。", \
              "The pack's version %d is scrambled and cannot be read.")
#define LOG_WINDOW_SIDE_REFUSED                                                      \
  LOG_MISTAKE("system.ini の %s の値 %d は使えません。1 から %d までの値を指定してください。", \
              "This window size cannot be: give %s a value from 1 to %d.")
// The system's reason follows.
#define LOG_WINDOW_NOT_OPENED LOG_FORMAT_MISTAKE("ウィンドウを開けません (the window cannot be opened): %s")
// A box of three lines, the English on its own.
#define LOG_WINDOW_NOT_MADE                                                                         \
  LOG_FORMAT_MISTAKE("ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。\n" \
                     "(The window could not be made: the desktop may be too small for the game.)")
#define LOG_DESKTOP_TOO_SMALL                                                                       \
  LOG_MISTAKE("デスクトップ解像度が不足しているため起動できません。",                             \
              "The desktop is smaller than the game's window, so the game cannot start: use a larger screen " \
              "resolution.")
#define LOG_DRAWING_NOT_STARTED                                   \
  LOG_MISTAKE("画面の描画を開始できませんでした。",             \
              "Drawing could not start: no renderer could draw into the window.")
// The report's caption and the labels of its lines, in both languages at
// once.
#define LOG_STARTUP_ERROR_CAPTION LOG_FORMAT_MISTAKE("起動エラー (Start-up error)")
#define LOG_REPORT_PACK LOG_FORMAT_MISTAKE("パックファイルパス (pack file): ")
#define LOG_REPORT_NO_PACK                                                                                     \
  LOG_FORMAT_MISTAKE("<パックなし: ゲームにパックファイルがなく、プログラムにも含まれていません> (none: the game " \
                     "has no pack)")
#define LOG_REPORT_NOT_A_PACK LOG_FORMAT_MISTAKE("<パックなし: パックファイルではありません> (not a pack file)")
#define LOG_REPORT_PATCHES LOG_FORMAT_MISTAKE("パッチファイル状況 (patches): ")
#define LOG_REPORT_GAME_FOLDER LOG_FORMAT_MISTAKE("ホームディレクトリ (game folder): ")
#define LOG_REPORT_SAVE_FOLDER LOG_FORMAT_MISTAKE("セーブディレクトリ (save folder): ")
#define LOG_REPORT_BOOT LOG_FORMAT_MISTAKE("起動スクリプトパス (start-up script): ")

// The save folder, held by another copy of the game: shown to the player
// in a message box (standard error when nobody could press its button).
#define LOG_SAVE_CAPTION LOG_NOTE(1, "セーブ", "Save")
#define LOG_SAVE_FOLDER_IN_USE                                                                              \
  LOG_NOTE(1, "セーブフォルダーは同じゲームの別の実行が使用中のため、セーブできませんでした。"              \
           "もう一方を終了すると、次のセーブから保存されます。",                                            \
           "The save folder is in use by another copy of this game that is running, so nothing was saved. " \
           "Close the other copy: from the next save on, saves are written again.")
// A later save of the player's kept out, after the box: a short sign in
// the window's title.
#define LOG_SAVE_KEPT_OUT_SIGN \
  LOG_NOTE(1, "セーブできませんでした (別の実行がセーブフォルダーを使用中)", "Not saved: another copy has the save folder")
// The file under the save folder's lock name is no lock of this user's
// engines (a link, another user's file, a second name of another file, or
// no regular file): it is left as it is.
#define LOG_LOCK_FILE_FOREIGN                                                                                  \
  LOG_MISTAKE("セーブフォルダーのロックファイル %s はこのユーザー自身の通常のファイルではないため、"             \
              "そのままにして使いません。削除するまで、同じゲームを二つ起動するとセーブが上書きされることがあります。", \
              "The save folder's lock file is not this user's own regular file (a link, another user's file or " \
              "another file's second name), so it is left as it is and not used: until it is removed, two copies " \
              "of this game started at once may overwrite each other's saves.")

// An author's mistakes told where they stand: values a tag reads otherwise
// than they say, attributes no tag reads, tags that run on past their line,
// flow mistakes. After the place and the tag with the attribute as written:
// "main.iet(3): [font size=\"big\"] " LOG_VALUE_NOT_SIZE. The tag still
// runs, reading the value as it always has; each line says how.
#define LOG_VALUE_NOT_NUMBER                                                                           \
  LOG_MISTAKE("この値は先頭の数字だけが整数として読まれます (数字がなければ 0)。",                    \
              "This value is read as the whole number it begins with, else 0: write a whole number, " \
              "such as 10.")
#define LOG_VALUE_NOT_SIZE                                                                              \
  LOG_MISTAKE("この値は先頭の数字だけがピクセル数として読まれます (数字がなければ 0)。",               \
              "This value is read as the size in pixels it begins with, else 0: write a size in pixels, " \
              "such as 24.")
#define LOG_VALUE_NOT_TIME                                                                               \
  LOG_MISTAKE("この値は先頭の数字だけがミリ秒として読まれます (数字がなければ 0)。",                    \
              "This value is read as the milliseconds it begins with, else 0: write a time in milliseconds, " \
              "such as 500.")
#define LOG_VALUE_NOT_COLOUR                                                                              \
  LOG_MISTAKE("この値は先頭の 16 進数だけが色として読まれます (なければ 000000、黒)。",                  \
              "This value is read as the hexadecimal it begins with, else 000000 (black): write a colour in " \
              "hexadecimal, such as ffffff for white.")
// A flag that any text but "0" switches on, written as a word that says off.
#define LOG_VALUE_FLAG_OFF_WORD                                                                 \
  LOG_MISTAKE("0 以外の値はすべてオンとして読まれるため、この値はオンになります。",             \
              "Any value but 0 switches this on, so this value reads as on: write 0 to switch it off.")
// A flag read as a number, on when the number is not 0.
#define LOG_VALUE_NOT_SWITCH                                                                          \
  LOG_MISTAKE("この値は数として読まれ、0 でなければオンです。数字で始まらない値は 0 (オフ) になります。", \
              "This value is read as a number, on when it is not 0: a value that does not begin with "  \
              "digits reads as 0, off. Write 1 for on, 0 for off.")
// A flag on only when it is exactly "1".
#define LOG_VALUE_NOT_ONE                                                              \
  LOG_MISTAKE("ちょうど 1 のときだけオンのため、この値はオフになります。",              \
              "This is on only when it is exactly 1, so this value reads as off: write 1 or 0.")
// Both fields are the words the attribute takes, "a, b, c".
#define LOG_VALUE_NOT_WORD                                                           \
  LOG_MISTAKE("この値は %s のどれでもないため、何も変わりません。",                      \
              "This value is none of the words the attribute takes (%s), so it changes nothing.")
// Both fields are the attribute the tag reads by the nearest name.
#define LOG_ATTRIBUTE_UNKNOWN_NEAR                                                        \
  LOG_MISTAKE("このタグにこのパラメータはないため、無視されます。%s のことですか?", \
              "This tag has no such attribute, so it is ignored: did you mean %s?")
#define LOG_ATTRIBUTE_UNKNOWN                                          \
  LOG_MISTAKE("このタグにこのパラメータはないため、無視されます。", \
              "This tag has no such attribute, so it is ignored: check its spelling.")
// Both fields are the word of the attribute's list nearest the value.
#define LOG_VALUE_NOT_WORD_NEAR                                                         \
  LOG_MISTAKE("この値はこのパラメータの語のどれでもないため、何も変わりません。%s のことですか?", \
              "This value is none of the words the attribute takes, so it changes nothing: did you mean %s?")
// Both fields are the words the attribute takes, "a, b, c".
#define LOG_VALUE_NOT_WORDS                                                                                   \
  LOG_MISTAKE("この値には %s のどれでもない部分があり、その部分は何も変えません。",                            \
              "A piece of this value is none of the words the attribute takes (%s, between commas with no "   \
              "space), so that piece changes nothing.")
// An attribute that acts whenever it is written, written as 0 or a word
// that says off.
#define LOG_VALUE_PRESENCE_OFF                                                                              \
  LOG_MISTAKE("このパラメータは値にかかわらず (0 でも)、書かれていれば働きます。",                       \
              "This attribute acts whenever it is written, whatever its value (0 too): leave it out where it " \
              "should not act.")
// A number written as an expression without its "$". Both fields are the
// value as it would be worked out: "$" before it, none inside it.
#define LOG_VALUE_EXPRESSION_WITHOUT_DOLLAR                                                                   \
  LOG_MISTAKE("この値は式として計算されず、先頭の数字だけが整数として読まれます。式は先頭に $ を付けて "      \
              "%s のように書いてください。",                                                                \
              "This value is not worked out as an expression but read as the whole number it begins with, "  \
              "else 0: begin an expression with $, with none inside it, as %s.")
// After the place of the tag the author wrote: "main.iet(3): [foo] ". The
// tag an event's "handler" names is neither the engine's nor a macro.
#define LOG_HANDLER_TAG_UNKNOWN                                                                                \
  LOG_MISTAKE("handler に指定されたタグはなく、マクロも定義されていません。",                               \
              "The handler names no tag and no macro: check its spelling, or write the macro as a label *name " \
              "in macro.iet (or in a file added by [macroadd file=...]) followed by its lines and a [return].")
// Both fields are the nearest tag name.
#define LOG_UNKNOWN_TAG_NEAR                                                                                 \
  LOG_MISTAKE("未知のタグ、または未定義のマクロです。%s のことですか?",                                     \
              "Unknown tag or undefined macro: check its spelling (did you mean %s?), or write the macro as a " \
              "label *name in macro.iet (or in a file added by [macroadd file=...]) followed by its lines and "  \
              "a [return].")
#define LOG_MACRO_FILE_NOT_FOUND                                                                  \
  LOG_MISTAKE("指定されたマクロファイルは見つかりません。",                                       \
              "The macro file is not there, so none of its macros can be called: check its name and folder.")
// Both fields are the tag name the data begins with.
#define LOG_TAG_DATA_UNPAIRED                                                                            \
  LOG_MISTAKE("data はタグ名の後に、パラメータ名と値の組を , で区切って並べます。組が欠けています: "      \
              "%s,名前,値 のように書いてください。",                                                            \
              "The data is a tag's name followed by pairs of an attribute's name and its value, and a pair " \
              "is cut short: write it as %s,name,value (a comma inside a value as \\,).")
#define LOG_LAYER_PLAIN_INCOMPLETE                                                                             \
  LOG_MISTAKE("画像のないレイヤーには width、height、color のすべてが必要です。",                            \
              "A layer without a picture needs width, height and color, all three: add the missing ones, or " \
              "name its picture with file=.")
#define LOG_MASK_NOT_GREY                                                                                   \
  LOG_MISTAKE("マスク画像が 8 ビットのグレースケールではないため、レイヤーは作られません。",               \
              "The mask is not an 8-bit greyscale picture, so the layer is not made: save the mask as 8-bit " \
              "greyscale.")
// After the place: "main.iet(3): ". Read by the script reader.
#define LOG_ATTRIBUTE_WRITTEN_TWICE                                                               \
  LOG_MISTAKE("このタグには同じパラメータが二度書かれており、後の値だけが読まれます。",          \
              "This tag has an attribute written twice, and only the later value is read: remove one.")
#define LOG_VALUE_SINGLE_QUOTED                                                                                \
  LOG_MISTAKE("' で囲んだ値は ' も値の一部として読まれます。",                                              \
              "A value in single quotes keeps the quotes as part of it: write the value in double quotes, as " \
              "data=\"Hello\".")
// After the place: "main.iet(3): " LOG_TAG_RUNS_ON.
#define LOG_TAG_RUNS_ON                                                                                      \
  LOG_MISTAKE("このタグは ] で閉じられていないため、次のタグまでがこのタグのパラメータになります。",        \
              "This tag is not closed with \"]\" on its line, so the tag after it is read as its attributes: " \
              "add the \"]\".")
#define LOG_TAG_RUNS_INTO_TEXT                                                                                \
  LOG_MISTAKE("このタグは ] で閉じられていないため、次の行のテキストまでがこのタグのパラメータになり、"        \
              "表示されません。",                                                                          \
              "This tag is not closed with \"]\" on its line, so the text on the line after it is read as its " \
              "attributes and is not shown: add the \"]\".")
#define LOG_UNQUOTED_SPACE                                                                                 \
  LOG_MISTAKE("引用符のない値は最初の空白で終わり、その後の語は別のパラメータになります。",                \
              "A value without quotes ends at its first space, and the words after it are read as other " \
              "attributes: write a value with spaces in double quotes, as data=\"Hello world\".")
// Around the label's name: "main.iet(5): ラベル *end はこのファイルに...".
#define LOG_LABEL_AGAIN_HEAD LOG_FORMAT_MISTAKE("ラベル ")
#define LOG_LABEL_AGAIN_TAIL                                                                           \
  LOG_MISTAKE(" はこのファイルに二度あります。ジャンプは後のラベルに行きます。",                      \
              "This label stands twice in the file, and a jump goes to the later one: rename one of " \
              "them.")
#define LOG_RETURN_WITHOUT_CALL                                                                           \
  LOG_MISTAKE("戻り先の call がないため、ゲームを終了します。",                                         \
              "There is no [call] to return to, so the game ends here: reach this file by [call], or end " \
              "the game with [exit].")
// After the tag with the expression as written.
#define LOG_EXPRESSION_ASSIGNS                                                                            \
  LOG_MISTAKE("式を計算できません。値は空になります。比較には == を使ってください。",                    \
              "The expression cannot be evaluated: the value is empty. Use == to compare; a single = is " \
              "no comparison.")
#define LOG_EXPRESSION_PARENTHESIS_OPEN                                                                 \
  LOG_MISTAKE("括弧 ( が閉じられていません。式の終わりで閉じたものとして計算します。",                \
              "A parenthesis is never closed, so the expression is read as if it closed at its end: add " \
              "its \")\".")
// The three fields are the word. Single quotes, since the expression most
// often stands inside an attribute's double quotes, which a double quote
// would end.
#define LOG_EXPRESSION_BARE_WORD                                                                           \
  LOG_MISTAKE("%s という変数はありません。文字列なら引用符で囲んでください。",                            \
              "%s names no variable, so it reads as 0 and the comparison is likely false: write a text in " \
              "single quotes, as '%s'.")
// The first two fields are the name as written, the third the name
// without its dollars.
#define LOG_EXPRESSION_DOLLAR_NAME                                                                           \
  LOG_MISTAKE("%s という変数は一度も設定されていないため 0 と読まれます。$ は値の先頭にだけ書きます。",     \
              "%s is a variable of its own, never set, so it reads as 0: a \"$\" stands only at the start of " \
              "a tag's value (and nowhere in e:var), not before each name. Write %s.")
// After the tag with the condition as written; the field is the condition
// without the blanks around it.
#define LOG_CONDITION_WITHOUT_DOLLAR                                                                          \
  LOG_MISTAKE("この値は $ で始まらないため式として計算されず、先頭の数字だけが読まれます (なければ 0)。",    \
              "This value does not begin with \"$\", so it is never computed: it reads as the whole number it " \
              "begins with, else 0, and the condition never changes. Begin the expression with \"$\", as "     \
              "\"$%s\".")
#define LOG_CONDITION_NOT_NUMBER                                                                              \
  LOG_MISTAKE("この値は数字で始まらないため 0 (偽) と読まれ、条件は変わりません。",                          \
              "This value does not begin with digits, so it reads as 0, false, and the condition never "      \
              "changes: write 1 for true, 0 for false, or an expression after a \"$\".")
#define LOG_VALUE_NOT_PLAIN_COLOUR                                                                           \
  LOG_MISTAKE("この色は文字数で透明度が決まります。6 桁なら不透明、それ以外は先頭の 2 桁が透明度です。",     \
              "The length of this colour decides its alpha, so it is not the colour it looks: six "           \
              "hexadecimal digits are opaque (ffffff), any other length has its alpha first (80ffffff is "    \
              "half transparent). Write the digits alone, without blanks.")
#define LOG_UNATTENDED_DEBUG_RELOAD                                                                        \
  LOG_NOTE(1, "無人実行: スクリプトを再読み込みし、デバッグの確認に OK で答えました。",                    \
           "Unattended: the scripts were read again, and the debug reload box was answered with OK.")
// After the tag with its face.
#define LOG_FONT_FILE_NOT_FOUND                                                                           \
  LOG_MISTAKE("指定されたフォントファイルは見つかりません。別の書体で表示します。",                      \
              "The font file is not there, so the text is drawn in another face: check its name and folder.")
