// The sentences the log says to a game's author or player, each in Japanese
// with one English sentence beside it, in parentheses. A message is made
// only through LOG_TEXT, which takes both, so no message can come in one
// language alone; the log formats put them after the place and the tag:
// "main.iet(3): [flpi] " LOG_UNKNOWN_TAG.
//
// The English says what to do about it where there is something to do.
#pragma once

// Both arguments must be string literals: the macro joins them by adjacent-literal concatenation,
// so LOG_TEXT("A", "B") becomes the single literal "A (B)". The joined text is a printf format
// (the log hands it to snprintf), so a plain percent sign in either half must be written %%.
// Conversions count across both halves, the Japanese ones first.
#define LOG_TEXT(japanese, english) japanese " (" english ")"

// Tags and places.
#define LOG_UNKNOWN_TAG                                   \
  LOG_TEXT("未知のタグ、または未定義のマクロです。", \
           "Unknown tag or undefined macro: check its spelling, or write the macro as a label *name in macro.iet " \
           "(or in a file added by [macroadd file=...]) followed by its lines and a [return].")
// Unlike the file rows, this one names both halves of a place: the file and the label written as
// *name in it.
#define LOG_PLACE_NOT_FOUND                      \
  LOG_TEXT("指定された場所は見つかりません。", \
           "No such place: check the file name and that the label is written as *name in that file.")
// After the depth and the label: "(200): " LOG_CALL_TOO_DEEP.
#define LOG_CALL_TOO_DEEP                                                \
  LOG_TEXT("呼び出しが深すぎるため、呼び出しません。",              \
           "Calls are nested too deep, so this one is not made: a [call] that never reaches its [return] " \
           "repeats.")
// Takes no arguments and ends with what to add, so it can stand after its place alone.
#define LOG_LEAVE_NOT_FOUND \
  LOG_TEXT("leave ラベルが見つかりません。", "The right-click script has no *leave label: add one.")
// Covers both the missing and the wrong case; the two rows below name only a wrong value.
#define LOG_BAD_PARAMETERS \
  LOG_TEXT("パラメータが不足しているか、間違っています。", "An attribute is missing or wrong.")
// Mistakes are told once per text and place. This row and LOG_BAD_PARAMETER_VALUE have the same
// English but different Japanese, so their full texts differ and each is told on its own.
#define LOG_BAD_PARAMETER LOG_TEXT("パラメータが不正です。", "An attribute is wrong.")
#define LOG_NOT_IN_BUILD \
  LOG_TEXT("このタグはこのビルドでは使用できません。", "This tag is not available in this build.")
// The tag still runs, with the empty value in place of the expression's result.
#define LOG_EXPRESSION_FAILED                            \
  LOG_TEXT("式を計算できません。値は空になります。", \
           "The expression cannot be evaluated: the value is empty.")

// Files.
#define LOG_FILE_NOT_FOUND_OR_UNSUPPORTED                              \
  LOG_TEXT("指定されたファイルは見つからないか、非対応形式です。", \
           "The file is not there, or is of a kind the engine cannot read: check its name and folder.")
// This row and the next are for when the caller knows which of the two causes holds. The combined
// row above is for when it cannot tell them apart.
#define LOG_FILE_NOT_FOUND \
  LOG_TEXT("指定されたファイルは見つかりません。", "The file is not there: check its name and folder.")
// The English half says "play" rather than "read", unlike the combined row.
#define LOG_FILE_UNSUPPORTED \
  LOG_TEXT("指定されたファイルは非対応形式です。", "The file is of a kind the engine cannot play.")
// After the picture's size and the bound: "17000x64 > 16384x16384: ".
#define LOG_PICTURE_TOO_LARGE                                        \
  LOG_TEXT("画像が大きすぎるため読み込めません。",               \
           "The picture is larger than a picture may be: make it smaller, or cut it into pieces.")
// A short form with no advice on where to look.
#define LOG_NO_SUCH_FILE LOG_TEXT("ファイルが見つかりません。", "The file is not there.")
// Before the system's reason.
#define LOG_CANNOT_WRITE LOG_TEXT("ファイルを書き込めませんでした。", "The file cannot be written.")

// Scripts.
#define LOG_SCRIPT_RELOADED                                          \
  LOG_TEXT("読み込み中のスクリプトを再び読み込もうとしました。", \
           "A Lua block loads its own file again while it is being loaded.")
// These three rows are reasons a script's text could not be read, each with no argument.
#define LOG_SCRIPT_NO_MEMORY                                       \
  LOG_TEXT("メモリが足りないため、スクリプトを読み込めません。", \
           "There is not enough memory to read this script.")
// Takes no size and no bound, only the refusal.
#define LOG_SCRIPT_TOO_LARGE \
  LOG_TEXT("スクリプトが大きすぎるため、読み込めません。", "The script is too large to be read.")
// Concerns a compiled script, not a source one.
#define LOG_SCRIPT_TRUNCATED \
  LOG_TEXT("コンパイル済みスクリプトが途中で切れています。", "The compiled script is cut short.")
// Names what the player sees, that the game ends at once, and asks the author to check the save.
#define LOG_SCRIPT_EMPTY                                                             \
  LOG_TEXT("このスクリプトは空です。タグも文もないため、すぐに終わります。", \
           "This script is empty: it holds no tag and no text, so the game ends here. Check that it was saved.")
// Literals continue over several lines by concatenation. The Japanese pieces join with no space
// between them, while each English piece keeps the trailing space before its break, as "add "
// does. Dropping that space would fuse two words in the message.
#define LOG_UTF8_WITHOUT_CHARSET                                                                                \
  LOG_TEXT("このスクリプトは UTF-8 で書かれていますが、system.ini に CHARSET=utf-8 がないため Shift_JIS として" \
           "読まれます。UTF-8 のままなら [WINDOWS] に CHARSET=utf-8 を書いてください。",                        \
           "This script is UTF-8, but without CHARSET=utf-8 in system.ini it is read as Shift_JIS: add "        \
           "CHARSET=utf-8 to its [WINDOWS] section.")
// The Japanese piece before its break also ends in a space, after "utf-8", so the next word stays
// apart.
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
// Pairs with LOG_HEADLESS_WAIT: both steer toward the -unattended switch.
#define LOG_NEEDS_UNATTENDED \
  LOG_TEXT("このスイッチは -unattended と一緒にだけ働きます。", "This switch works only with -unattended: add it.")

// Tags, files and runs met less often.
#define LOG_INPUT_UNREPRESENTABLE LOG_TEXT("入力された %d 文字はゲームの文字コードで表せないため入力しませんでした。", "Typed characters the game's character code cannot hold were not entered.")
// Here %zu expects a size_t count, and only the Japanese half holds it. The English sentence
// carries no number, so its argument shows once.
#define LOG_PACK_ENTRIES_CUT LOG_TEXT("など %zu 個のエントリがファイルの終わりを越えています。終わりまでを読みます。", "Entries run past the end of the pack: they are read up to its end.")
#define LOG_LAYER_NOT_FOUND LOG_TEXT("指定されたレイヤーが見つかりません。", "No layer has this id.")
#define LOG_CANNOT_CREATE LOG_TEXT("書き込み先ファイルが作成できません。", "The file to write cannot be made.")
// One %s, the attribute's name as the tag was given it.
#define LOG_UPLOAD_NOT_FOUND LOG_TEXT("httppostタグ %sパラメータで指定されたファイルが見つかりません。", "The file to upload is not there.")
// Three %s conversions, all in the Japanese half: the upload key's attribute, then the two
// attributes that could pair with it.
#define LOG_UPLOAD_PAIR_MISSING LOG_TEXT("httppostタグ %sパラメータに対応する %sパラメータまたは %sパラメータがありません。", "An upload key has no value or file beside it.")
#define LOG_DIALOG_FAILED LOG_TEXT("ダイアログを開けませんでした。", "The dialog could not be opened.")
#define LOG_ROLE_NEEDED LOG_TEXT("roleパラメータが必要です。", "The tag needs its role attribute.")
#define LOG_LAYER_ID_MISSING LOG_TEXT("レイヤー名が指定されていません。", "The tag needs the layer's id.")
#define LOG_LAYER_SIZE LOG_TEXT("この大きさのレイヤーは作れません。", "A layer of this size cannot be made.")
#define LOG_LAYER_WITHOUT_PICTURE LOG_TEXT("このレイヤーにはサーフェイスがありません。", "This layer holds no picture.")
#define LOG_LAYER_NOT_EDITABLE LOG_TEXT("このレイヤーはピクセル操作できません。", "This layer's pixels cannot be edited.")
#define LOG_PNG_FAILED LOG_TEXT("このレイヤーの画像を PNG にできませんでした。", "This layer's picture could not be made into a PNG.")
#define LOG_OUTSIDE_SAVE_FOLDER LOG_TEXT("セーブフォルダーの外を指すファイル名は使えません。", "A file name that points outside the save folder is refused.")
#define LOG_BAD_PARAMETER_VALUE LOG_TEXT("不正なパラメータです。", "An attribute is wrong.")
#define LOG_SAVESS_WITHOUT_TAKESS LOG_TEXT("takessタグを実行せずにsavessタグが実行されました。", "[savess] ran before any [takess].")
// One %s, the script name the slot holds. This row and the next refuse the whole slot, not one
// tag.
#define LOG_SLOT_SCRIPT_OUTSIDE LOG_TEXT("セーブデータのスクリプト名 %s はゲームのフォルダーの外を指しているため、ロードしません。", "The slot names a script outside the game's folder, so it is not loaded.")
#define LOG_SLOT_FILE_OUTSIDE LOG_TEXT("セーブデータのファイル名 %s はゲームのフォルダーの外を指しているため、ロードしません。", "The slot names a file outside the game's folder, so it is not loaded.")
#define LOG_SLOT_TAG_DENIED LOG_TEXT("セーブデータからは実行できないタグのため無視しました。", "A save slot may not run this tag, so it was ignored.")
#define LOG_RUBY_NESTED LOG_TEXT("rubyタグは二重にできません。", "A [ruby] cannot stand inside another.")
#define LOG_RUBY_UNPAIRED LOG_TEXT("対になるrubyタグが見つかりません。", "This [/ruby] has no [ruby] before it.")
// Its %s is the message layer in use when the stray closing tag was met.
#define LOG_CHGMSG_UNPAIRED LOG_TEXT("対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは %s です。", "This [/chgmsg] has no [chgmsg] before it.")
#define LOG_FONT_UNPAIRED LOG_TEXT("対になるfontタグが見つかりません。", "This [/font] has no [font] before it.")
#define LOG_RULE_NOT_LOADED LOG_TEXT("エクスターナルトランジション用のルール画像が読み込めません。", "The transition's rule picture cannot be loaded.")
#define LOG_RULE_NOT_GREY LOG_TEXT("エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。", "The transition's rule picture is not greyscale.")
#define LOG_ANIMATION_NOT_FOUND LOG_TEXT("指定されたアニメーションが見つかりません。", "No animation has this id.")
// The unattended rows each take the argument their Japanese half shows: a slot or text name as %s,
// a count as %u or %d.
#define LOG_UNATTENDED_LOADING LOG_TEXT("無人実行: %s をロードします。", "Unattended: loading the slot.")
#define LOG_UNATTENDED_LOAD_FAILED LOG_TEXT("無人実行: %s をロードできません。ゲームは最初から始まります。", "Unattended: the slot cannot be loaded, so the game starts from its beginning.")
// Here %u expects an unsigned count of seconds.
#define LOG_UNATTENDED_LONG_WAIT LOG_TEXT("無人実行: %u 秒を過ぎた待ちを終えました。", "Unattended: a wait that went on too long was ended.")
#define LOG_UNATTENDED_DIALOG LOG_TEXT("無人実行: [dialog] に OK (\"%s\") で答えました。", "Unattended: the dialog was answered with OK.")
#define LOG_UNATTENDED_TYPING LOG_TEXT("無人実行: [ime] の入力を \"%s\" で終えました。", "Unattended: typing was ended with the text as it stood.")
#define LOG_UNATTENDED_LINK LOG_TEXT("無人実行: 最初のリンクを選びました。", "Unattended: the first link was chosen.")
#define LOG_UNATTENDED_STOP LOG_TEXT("無人実行: [stop] で終了します。", "Unattended: a [stop] without links ends the game.")
// Two arguments in this order: the wait's number as %d, then the name the .dat file is saved under
// as %s.
#define LOG_UNATTENDED_SAVED LOG_TEXT("無人実行: クリック待ち %d を %s.dat に保存しました。", "Unattended: the click wait was saved.")
// Its %d is milliseconds run without a wait. The English gives the likely cause: a loop with no
// wait in it.
#define LOG_LONG_RUN LOG_TEXT("待たずに %d ミリ秒実行し続けたため、このフレームを終えます。", "The script ran this long without a wait, so this frame ends here: a loop without a wait repeats.")
// Its %d is the script position that lay past the file's end.
#define LOG_POSITION_OUTSIDE LOG_TEXT("実行位置 %d は範囲外です。ファイルの終わりとして扱います。", "The position is past the file's end and is taken as its end.")
#define LOG_NEGATIVE_RANGE LOG_TEXT("positionパラメータまたはlengthパラメータに負の値が設定されています。", "position or length is negative.")
#define LOG_RANGE_PAST_END LOG_TEXT("positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。", "position and length reach past the end of source.")
#define LOG_CODES_MISSING LOG_TEXT("変換元文字コード(from)または変換先文字コード(to)の指定がありません。", "from or to is missing.")
#define LOG_FROM_UNKNOWN LOG_TEXT("変換元文字コード(from)に未知の文字コードが指定されています。", "from names an unknown character code.")
#define LOG_TO_UNKNOWN LOG_TEXT("変換先文字コード(to)に未知の文字コードが指定されています。", "to names an unknown character code.")
// The 20-byte minimum is stated in both halves; a change to the bound must change both texts.
#define LOG_KEY_TOO_SHORT LOG_TEXT("鍵(key)が20バイト未満のため、結果は空になります。", "The key is shorter than 20 bytes, so the result is empty.")
// Told when a variable-deleting tag has no name: only the variables whose names start "s." are
// kept.
#define LOG_DELETE_ALL LOG_TEXT("nameの指定がないため、s.以外のすべての変数を削除します。", "Without a name every variable but the s. ones is deleted.")
// Three arguments: the array's name as %s, its element count as %d, and how many are joined as %d.
#define LOG_IMPLODE_LIMIT LOG_TEXT("配列%sの要素数(%d)が多すぎるため、先頭の%d個だけを連結します。", "The array has too many elements: only the first ones are joined.")
#define LOG_PICTURE_ECONOMIZED LOG_TEXT("この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。", "This picture was loaded with economize=\"1\" for another layer and cannot be used here.")
// Four %s conversions, the field's left, top, width and height as texts.
#define LOG_TEXT_FIELD_FAILED LOG_TEXT("テキストフィールドを表示できません (left=%s top=%s width=%s height=%s)。", "The text field cannot be shown.")
// Here %lld expects a long long count of megabytes.
#define LOG_SLOT_OVER_BUDGET                                                                      \
  LOG_TEXT("セーブデータのレイヤーは画像に使えるメモリー (%lld MB) を超えるため、ロードしません。", \
           "The slot's layers need more memory than pictures may take, so it is not loaded.")
// Three %s conversions: the layer's name, its width, then its height.
#define LOG_SLOT_LAYER_TOO_LARGE                                                   \
  LOG_TEXT("セーブデータのレイヤー %s (%s x %s) は大きすぎるため、ロードしません。", \
           "A layer of the slot is too large, so the slot is not loaded.")
// Says only that the file is absent, with no name and no advice.
#define LOG_NO_SAVE_FILE LOG_TEXT("セーブファイルがありません。", "There is no such save file.")
#define LOG_UNATTENDED_PICTURE_FAILED \
  LOG_TEXT("無人実行: %s.png を書けません。", "Unattended: the click wait's picture cannot be written.")
// Three %s conversions: the picture, the budget, then the amount already in use.
#define LOG_PICTURE_OVER_BUDGET                                                                \
  LOG_TEXT("画像 (%s) は画像に使えるメモリー (%s、うち %s 使用中) を超えるため作れません。", \
           "The picture needs more than the memory left for pictures: free layers or use smaller pictures.")

// An author's mistakes told where they stand: values a tag cannot read,
// attributes no tag reads, tags that run on past their line, flow mistakes.
// After the place and the tag with the attribute as written:
// "main.iet(3): [font size=\"big\"] " LOG_VALUE_NOT_NUMBER. The tag still
// runs, reading the value as it always has.
#define LOG_VALUE_NOT_NUMBER                                                                       \
  LOG_TEXT("パラメータが不正です。整数で書いてください。",                                         \
           "An attribute is wrong: it takes a whole number, such as 10; this value is read as the " \
           "number it begins with, else 0.")
// The same reading as NUMBER, with pixels named. For example, size="24px" is read as 24 and
// size="big" as 0.
#define LOG_VALUE_NOT_SIZE                                                                      \
  LOG_TEXT("パラメータが不正です。ピクセル数を整数で書いてください。",                          \
           "An attribute is wrong: it takes a size in pixels, such as 24; this value is read as " \
           "the number it begins with, else 0.")
// Same reading, in milliseconds: time="0.5s" is read as 0, since no integer starts the value
// beyond its first digit 0.
#define LOG_VALUE_NOT_TIME                                                                       \
  LOG_TEXT("パラメータが不正です。ミリ秒を整数で書いてください。",                               \
           "An attribute is wrong: it takes a time in milliseconds, such as 500; this value is "  \
           "read as the number it begins with, else 0.")
// Reads the leading hexadecimal: "ff00zz" stops at "ff00", which is the value 0x00ff00. A value
// with no hex digit at all is black.
#define LOG_VALUE_NOT_COLOUR                                                                          \
  LOG_TEXT("パラメータが不正です。色は 16 進数で書いてください (白は ffffff)。",                     \
           "An attribute is wrong: it takes a colour in hexadecimal, such as ffffff for white; this " \
           "value is read as the hexadecimal it begins with, else 000000 (black).")
// A FLAG is on for any text but "0", so a value like "false" switches it on.
#define LOG_VALUE_NOT_FLAG                                                   \
  LOG_TEXT("パラメータが不正です。0 か 1 で書いてください。",                \
           "An attribute is wrong: it takes 0 or 1, and any value but 0 reads as 1.")
// The second "%s" is the attribute the tag reads by the nearest name.
#define LOG_ATTRIBUTE_UNKNOWN_NEAR                                                     \
  LOG_TEXT("このタグにこのパラメータはないため、無視されます。%s のことですか?", \
           "This tag has no such attribute, so it is ignored: did you mean %s?")
// Used when no attribute name lies near enough to suggest, so it takes no argument and asks for a
// spelling check instead.
#define LOG_ATTRIBUTE_UNKNOWN                                                       \
  LOG_TEXT("このタグにこのパラメータはないため、無視されます。",              \
           "This tag has no such attribute, so it is ignored: check its spelling.")
// After the place: "main.iet(3): " LOG_TAG_RUNS_ON.
#define LOG_TAG_RUNS_ON                                                                                   \
  LOG_TEXT("このタグは ] で閉じられていないため、次のタグまでがこのタグのパラメータになります。",        \
           "This tag is not closed with \"]\" on its line, so the tag after it is read as its attributes: " \
           "add the \"]\".")
// Concerns values without quotes: a space ends the value, and each word after it becomes an
// attribute of its own.
#define LOG_UNQUOTED_SPACE                                                                              \
  LOG_TEXT("引用符のない値は最初の空白で終わり、その後の語は別のパラメータになります。",                \
           "A value without quotes ends at its first space, and the words after it are read as other " \
           "attributes: write a value with spaces in double quotes, as data=\"Hello world\".")
// After "ラベル *name" (the label's name).
#define LOG_LABEL_AGAIN_TAIL                                                                        \
  LOG_TEXT(" はこのファイルに二度あります。ジャンプは後のラベルに行きます。",                      \
           "This label stands twice in the file, and a jump goes to the later one: rename one of " \
           "them.")
// A [return] with no frame left pops nothing: popCallStack reports an empty stack as true and
// changes no caret.
#define LOG_RETURN_WITHOUT_CALL                                                                        \
  LOG_TEXT("戻り先の call がないため、ゲームを終了します。",                                         \
           "There is no [call] to return to, so the game ends here: reach this file by [call], or end " \
           "the game with [exit].")
