// A game written only as the tags' own rules allow is told nothing: every
// tag with every attribute it reads, in the forms it reads as meant. The
// table below is written from what each tag does with its attributes, not
// from the tag table, and is checked against the tag table's rows: a row
// that misses an attribute the tag reads, or a kind that refuses a form the
// tag reads as meant, shows here.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interpreter/orvenda.h"
#include "support/scenario_harness.h"

namespace {

// One entry of kValidTags: a tag name looked up with findTagRow, and an attribute string that
// pairsOf splits. A name may appear in more than one entry, as lyc, anime, trans, scetween and
// video do, to show several forms of one tag.
struct TagCase {
  // Matched exactly against the tag table's row names; closing tags such as "/font" and
  // "/tweenset" are rows of their own and stand here with their slash.
  const char* name;
  // Attributes as name=value pairs between spaces; a value holds no space.
  const char* attributes;
};

// Every tag of the language (the internal "\vgoto" aside), each with the
// attributes it reads or passes on, in forms it reads as written: flags
// that any text but "0" switches on, as 2 and true; the modes a tag gives
// a meaning ([autosave allow=2]); the examples the tags' own rules give.
const std::vector<TagCase> kValidTags = {
    // Flow and system tags.
    {"tag", "data=lyc,id,bg"},
    {"stop", ""},
    {"jump", "file=main.iet label=top"},
    {"call", "file=main.iet label=top"},
    {"return", ""},
    {"exit", ""},
    {"lua", "foo=bar"},
    {"calllua", "function=f any=1"},
    {"callnative", "module=plugin.so method=echo param=hi result=r"},
    {"debug", "mode=1 level=3 server=0"},
    {"debugprint", "data=hello level=0"},
    {"debugreload", ""},
    {"dialog", "message=Hi textfield=t.name textfieldsize=8 title=Title varname=t.ok"},
    {"caption", "data=Title"},
    {"statusbar", "text=x"},
    {"openbrowser", "url=http://example.com/"},
    {"keyconfig", "role=1 keys=13"},
    {"mouse", "left=10 top=20 hide=true autohide=3000"},
    {"rclick", "allow=2 file=rclick.iet"},
    {"avoid", "file=boss.png windowbutton=2"},
    {"reset", ""},
    {"@", ""},
    {"wait", "input=2 se=voice time=500 video=movie scenario=1"},
    {"ime", "type=field left=10 top=10 width=200 height=30 default=Name varname=t.name"},
    {"automode", "layer=auto stopbyclick=true stopbystop=0 syncse=voice,se allow=2"},
    {"skip", "allow=true unread=2"},
    {"alreadyread", "mode=2"},
    {"exec", "command=minimize mode=true"},
    {"vibrate", "time=100"},
    {"var", "name=f.a data=1"},
    {"if", "estimate=1"},
    {"elseif", "estimate=0"},
    {"loop", "estimate=1"},
    {"file", "command=copy src=a.txt dst=b.txt target=b.txt"},
    {"trophy", "id=1"},
    {"macroadd", "file=macro2.iet"},
    {"macrodel", "file=macro2.iet"},
    // Display tree, layers and tweens.
    {"slider", "id=vol x=10 y=20 width=yes height=yes background_path=track.png controller_path=knob.png var_min=0 "
               "var_max=100 var_name=f.vol"},
    {"uidel", "id=vol"},
    {"lyc", "id=menu.ok file=bg.png mask=m.png width=100 height=50 color=80FF0000 economize=1"},
    {"lyc", "id=bg file=missing width=100 height=50 color=0xFF0000 economize=0"},
    {"lydel", "id=bg"},
    {"lyprop", "id=bg left=10 top=20 alpha=128 anchorx=5 anchory=-5 rotate=90 xscale=150 yscale=-150 reversex=true "
               "reversey=2 visible=true clip=0,0,100,50 layermode=multiply clickablethreshold=128 draggable=true "
               "dragarea=0,0,799,599 intermediate_render=2 intermediate_render_mask=m.png"},
    {"lyprop", "id=! alpha=128 visible= layermode=normal"},
    {"lyevent", "id=bg type=click mode=init penetration=1 file=main.iet label=top call=1"},
    {"lydrag", "id=bg"},
    {"lyedit", "id=bg mode=blend color=80FF0000 file=b.png left=0 top=0"},
    {"lysave", "id=bg file=shot"},
    {"lytween", "id=bg param=left from=0 to=100 time=500 delay=0 ease=linear loop=-1 loopdelay=0 delete=1 sync=2"},
    {"lytweendel", "id=bg"},
    {"tweenset", ""},
    {"/tweenset", ""},
    {"anime", "id=a mode=init file=f1.png mask=m.png time=0 economize=yes left=10 top=10 alpha=200 anchorx=0 anchory=0 "
              "rotate=45 xscale=150 yscale=150 reversex=1 reversey=true visible=2 clip=0,0,10,10 layermode=screen"},
    {"anime", "id=a mode=add file=f2.png time=100 left=20"},
    {"anime", "id=a mode=end time=300"},
    {"animedel", "id=a"},
    {"setonclick", "id=bg penetration=1 file=main.iet label=top"},
    {"setonrollover", "id=bg penetration=0 handler=f"},
    {"setonrollout", "id=bg label=top"},
    {"setondragin", "id=bg label=top"},
    {"setondrag", "id=bg label=top"},
    {"setondragout", "id=bg label=top"},
    {"setonpush", "key=13 keyrepeat=1 label=top"},
    {"setonautomodein", "label=top"},
    {"setonautomodeout", "label=top"},
    {"setoncommandskipin", "label=top"},
    {"setoncommandskipout", "label=top"},
    {"setoncontrolskipin", "label=top"},
    {"setoncontrolskipout", "label=top"},
    {"setonhidein", "label=top"},
    {"setonhideout", "label=top"},
    {"setonbacklogin", "label=top"},
    {"setonbacklogout", "label=top"},
    {"setonwindowbutton", "label=top"},
    {"setondirchg", "label=top"},
    {"setonsoundfinish", "id=se1 label=top"},
    {"delonclick", "id=bg"},
    {"delonrollover", "id=bg"},
    {"delonrollout", "id=bg"},
    {"delondragin", "id=bg"},
    {"delondrag", "id=bg"},
    {"delondragout", "id=bg"},
    {"delonpush", "key=13"},
    {"delonautomodein", ""},
    {"delonautomodeout", ""},
    {"deloncommandskipin", ""},
    {"deloncommandskipout", ""},
    {"deloncontrolskipin", ""},
    {"deloncontrolskipout", ""},
    {"delonhidein", ""},
    {"delonhideout", ""},
    {"delonbacklogin", ""},
    {"delonbacklogout", ""},
    {"delonwindowbutton", ""},
    {"delondirchg", ""},
    {"delonsoundfinish", "id=se1"},
    {"flip", ""},
    {"trans", "type=2 time=500 rule=rule.png vague=64 input=2"},
    {"trans", "type=1 time=1000 input=yes"},
    // Text and fonts.
    {"print", "data=Hello"},
    {"rt", ""},
    {"rp", "backlog=2"},
    {"scein", ""},
    {"sceout", ""},
    {"fontdefault", "size=30 face=ipag.ttf rubyface=ipag.ttf visible=2 hung=0 align=equalize style=bold,italic"},
    {"fontinit", ""},
    {"font", "left=0 top=0 width=640 height=480 entirealpha=255 entireanchorx=0 entireanchory=0 entirerotate=0 "
             "alpha=255 rotate=0 size=300 rubysize=8 spacetop=0 spacemiddle=0 spacebottom=0 kerning=1 rubykerning=0 "
             "entirexscale=100 entireyscale=100 xscale=150 yscale=100 color=0xFF0000 shadowcolor=ff0000 "
             "outlinecolor=0 face=A rubyface=B anchorcenter=1 visible=2 vertical=0 hung=2 layermode=add "
             "align=center style=outline_shadow stack=0"},
    {"/font", ""},
    {"scetween", "mode=add type=in param=alpha diff=255 time=300 delay=0 ease=linear randomdelay=2"},
    {"scetween", "mode=add type=backlog_up_out param=entirexscale diff=50 msec=200 ease=easeinout_bounce"},
    {"scetween", "mode=init type=hide"},
    {"prohibit", "head=,. foot=("},
    {"indent", "pair=() nest=2 range=2"},
    {"ruby", "text=kanji"},
    {"/ruby", ""},
    {"link", "file=main.iet label=top call=1 handler=f"},
    {"/link", ""},
    {"linkreset", ""},
    {"linkenable", ""},
    {"linkdisable", ""},
    {"chgmsg", "id=msg1 stack=true layered=1"},
    {"/chgmsg", ""},
    {"glyph", "layer=g left=0 top=0 rplayer=r rpleft=0 rptop=0 homing=2"},
    {"hide", "allow=true window=msg1"},
    // Audio and video.
    {"splay", "file=bgm.ogg loop=2 gain=500 pan=-1000 time=1000"},
    {"sfadein", "file=bgm.ogg loop=0 time=1000"},
    {"sfadeout", "time=1000"},
    {"sstop", "time=0"},
    {"sxfade", "file=bgm.ogg loop=true gain=1000 pan=0 time=500"},
    {"sfade", "gain=500 time=100"},
    {"span", "pan=1000 time=100"},
    {"seplay", "id=se1 file=se.wav loop=2 gain=1000 pan=0 time=0 skippable=2"},
    {"sefadein", "id=se1 file=se.wav loop=0 time=300 skippable=true"},
    {"sefadeout", "id=se1 time=100"},
    {"sestop", "id=se1"},
    {"sefade", "id=se1 gain=300 time=100"},
    {"sepan", "id=se1 pan=-500 time=100"},
    {"voice", "id=v file=v.wav loop=0 gain=1000 pan=0 time=0 skippable=1"},
    {"/voice", ""},
    {"video", "file=a.mpg skip=2"},
    {"video", "id=v file=m.mjo loop=2"},
    // Save data and backlog.
    {"autosave", "allow=2"},
    {"save", "file=slot1.dat"},
    {"load", "file=slot1.dat type=1 time=500 rule=rule.png vague=10 input=0"},
    {"backloglayer", "id=bl write=2 includefont=1 bind=1 clear=1 get_page_size=f.n get_displayed_page_min=f.a "
                     "get_displayed_page_max=f.b get_scroll_max=f.c page=0 get_page_annotation=f.d "
                     "get_page_offset=f.e set_margin_top=10 set_margin_middle=5 set_margin_bottom=10"},
    {"writebacklog", "mode=2"},
    {"backlog", "allow=2 includefont=true messagelayer=bl layer=ind hide=msg1,msg2 clear=1"},
    {"takess", ""},
    {"savess", "file=thumb width=160 height=120"},
    // Network.
    {"unison", "appname=game file=slot1.dat id=user pass=secret server=http://example.com/"},
    {"httpget", "url=http://example.com/ varname_code=f.code varname_data=f.page filename=page.html header_key0=X "
                "header_value0=y handler=f any=1"},
    {"httppost", "url=http://example.com/ varname_code=f.code varname_data=f.page header_key0=X header_value0=y "
                 "key0=a value0=b key1=c file1=c.txt label=top call=1"},
};

// Splits "name=value name=value" at single spaces, then each piece at its first '='. For "id=bg
// left=10" it gives ("id","bg") and ("left","10"); "visible=" gives ("visible",""); "a=b=c" gives
// ("a","b=c"); an empty string gives no pairs, which is how rows like {"stop", ""} list nothing.
std::vector<std::pair<std::string, std::string>> pairsOf(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t start = 0; start < text.size();) {
    // The last piece has no space after it, so the search falls back to the end of the text.
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    const size_t equals = pair.find('=');
    // A piece without '=' keeps its whole text as the name with an empty value, since substr(0,
    // npos) takes all of it.
    pairs.emplace_back(pair.substr(0, equals), equals == std::string::npos ? "" : pair.substr(equals + 1));
    // Steps past the space; after the last piece start becomes size + 1 and the loop ends. Two
    // spaces in a row would yield a pair with an empty name.
    start = end + 1;
  }
  return pairs;
}

// Takes orvenda, boot, script and frame from ScenarioHarness; the tests below need nothing more of
// their own.
class ValidGameTest : public ScenarioHarness {};

// Each tag of the table is one its row knows, with every attribute its row
// lists (or a row that takes any), and every tag of the language stands in
// the table: a tag added without its attributes, or an attribute a tag
// reads left out of its row, fails here.
TEST_F(ValidGameTest, TheTableOfValidTagsCoversEveryRowAndEachRowReadsWhatItsTagReads) {
  // A set, so names listed in several entries count once and the check below can expect a count of
  // exactly 1.
  std::set<std::string> covered;
  for (const TagCase& tag : kValidTags) {
    SCOPED_TRACE(tag.name);
    // ASSERT stops the test at the first name with no row; the trace above names which one it was.
    const COrvenda::CTagRow* row = orvenda->findTagRow(tag.name);
    ASSERT_NE(row, nullptr);
    covered.insert(tag.name);
    // Every listed attribute must be one the row names, or the row must hold a "*" attribute,
    // which accepts any name; that is how open rows pass attributes such as any=1 or foo=bar.
    for (const auto& [name, value] : pairsOf(tag.attributes)) {
      bool read = false;
      for (const COrvenda::CTagRow::CAttribute& attribute : row->attributes) {
        // The loop keeps scanning after a match; once read is true it stays true.
        read = read || name == attribute.name || std::string(attribute.name) == "*";
      }
      EXPECT_TRUE(read) << name;
    }
  }
  // The other direction: every row of the tag table must appear in kValidTags, so a new row with
  // no entry fails.
  for (const COrvenda::CTagRow& row : COrvenda::tagRows()) {
    // Rows whose name begins with a vertical tab are internal ones such as "\vgoto", which no
    // script writes.
    if (row.name[0] == '\v') continue;
    EXPECT_EQ(covered.count(row.name), 1u) << row.name;
  }
}

// Every tag of the table, written in a script, is told nothing by the check
// of attributes and values.
TEST_F(ValidGameTest, EveryTagWithEveryAttributeItReadsIsToldNothing) {
  std::vector<std::string> told;
  // Every message the attribute check reports lands in told instead of the usual output.
  orvenda->mistakeSink = [&told](const std::string& line) { told.push_back(line); };
  // The script is named main.iet and defines *top, the same file and label the table's
  // file=main.iet label=top entries name.
  ASSERT_FALSE(boot(script("main.iet", "*top\n[stop]\n")));
  frame();
  // Drops whatever booting and the first frame reported, so only the checks below are counted.
  told.clear();
  for (const TagCase& tag : kValidTags) {
    // The block is built by hand and goes only to checkAttributes, not through a running script,
    // so tags like [exit] or [reset] are checked without being run.
    CScriptBlock block(tag.name);
    block.line = 1;
    for (const auto& [name, value] : pairsOf(tag.attributes)) block.attributes.set(name, value);
    const COrvenda::CTagRow* row = orvenda->findTagRow(tag.name);
    ASSERT_NE(row, nullptr) << tag.name;
    // Called once per entry; any complaint for any entry is collected in told.
    orvenda->checkAttributes(*row, block);
  }
  // All messages are joined so a failure prints every complaint at once.
  std::string all;
  for (const std::string& line : told) all += line;
  EXPECT_TRUE(told.empty()) << all;
}

// A word outside an attribute's list, a name no tag of the row reads, a
// number written as an expression without its "$": each told once, with
// the tag as written and advice that, followed, is told nothing (the
// second block of each case).
TEST_F(ValidGameTest, AWordOutsideItsListOrANameTheTagDoesNotReadIsToldWithAdviceThatWorks) {
  // One mistake and its mended form: told must occur in the single message for wrong, advice must
  // occur after it, and mended must draw no message at all.
  struct Case {
    const char* name;
    const char* wrong;    // attributes as name=value pairs between spaces
    const char* told;     // the tag as the line shows it, then the advice
    const char* advice;
    const char* mended;
  };
  const Case cases[] = {
      {"scetween", "mode=add type=in param=alpha ease=easeout_quadd", "[scetween ease=\"easeout_quadd\"] ",
       "did you mean easeout_quad?", "mode=add type=in param=alpha ease=easeout_quad"},
      {"lytween", "id=bg param=x from=0 to=10", "[lytween param=\"x\"] ",
       "none of the words the attribute takes (left, top, alpha, xscale, yscale, rotate)",
       "id=bg param=left from=0 to=10"},
      {"lytween", "id=bg param=left from=0 to=10 ease=linearr", "[lytween ease=\"linearr\"] ", "did you mean linear?",
       "id=bg param=left from=0 to=10 ease=linear"},
      {"lytween", "id=bg param=left form=0 to=10", "[lytween form=\"0\"] ", "did you mean from?",
       "id=bg param=left from=0 to=10"},
      {"lyevent", "id=bg type=clik mode=init label=top", "[lyevent type=\"clik\"] ", "did you mean click?",
       "id=bg type=click mode=init label=top"},
      {"lyevent", "id=bg type=click mode=enabled", "[lyevent mode=\"enabled\"] ", "did you mean enable?",
       "id=bg type=click mode=enable"},
      {"font", "style=bld", "[font style=\"bld\"] ",
       "(single, shadow, outline, bold, italic, underline, strikeout, outline_shadow, between commas with no space)",
       "style=bold"},
      {"fontdefault", "style=bold,\\x20italic", "[fontdefault style=\"bold, italic\"] ", "between commas with no space",
       "style=bold,italic"},
      {"file", "command=cpy src=a.txt dst=b.txt", "[file command=\"cpy\"] ", "did you mean copy?",
       "command=copy src=a.txt dst=b.txt"},
      {"var", "name=f.a dat=1", "[var dat=\"1\"] ", "did you mean data?", "name=f.a data=1"},
      {"var", "name=f.n system=lenght source=abc", "[var system=\"lenght\"] ", "did you mean length?",
       "name=f.n system=length source=abc"},
      {"setonclick", "id=bg lable=top", "[setonclick lable=\"top\"] ", "did you mean label?", "id=bg label=top"},
      {"setonrollout", "id=bg penetration=1 label=top", "[setonrollout penetration=\"1\"] ", "so it is ignored",
       "id=bg label=top"},
      {"setonhidein", "label=top lable=top", "[setonhidein lable=\"top\"] ", "did you mean label?",
       "label=top handler=greet who=1"},
      {"link", "label=top lable=x", "[link lable=\"x\"] ", "did you mean label?", "label=top handler=f who=x"},
      {"httpget", "url=http://example.com/ varname_cod=f.c", "[httpget varname_cod=\"f.c\"] ",
       "did you mean varname_code?", "url=http://example.com/ varname_code=f.c"},
      {"httppost", "url=http://example.com/ kye0=a value0=b", "[httppost kye0=\"a\"] ", "did you mean key0?",
       "url=http://example.com/ key0=a value0=b"},
      {"automode", "allow=1 left=10", "[automode left=\"10\"] ", "so it is ignored", "allow=1"},
      {"automode", "allow=1 mode=1", "[automode mode=\"1\"] ", "so it is ignored", "allow=1"},
      {"backlog", "allow=1 top=10", "[backlog top=\"10\"] ", "so it is ignored", "allow=1"},
      {"delonclick", "id=bg key=13", "[delonclick key=\"13\"] ", "so it is ignored", "id=bg"},
      {"delonpush", "key=13 id=bg", "[delonpush id=\"bg\"] ", "so it is ignored", "key=13"},
      {"delonhidein", "id=bg", "[delonhidein id=\"bg\"] ", "so it is ignored", ""},
      {"backloglayer", "id=bl clear=no", "[backloglayer clear=\"no\"] ",
       "acts whenever it is written, whatever its value (0 too): leave it out", "id=bl"},
      {"backloglayer", "id=bl clear=0", "[backloglayer clear=\"0\"] ", "leave it out", "id=bl clear=1"},
      {"lyprop", "id=bg left=($t.w\\x20-\\x2032)\\x20/\\x202", "[lyprop left=\"($t.w - 32) / 2\"] ",
       "begin an expression with $, with none inside it, as $(t.w - 32) / 2.", "id=bg left=$(t.w\\x20-\\x2032)\\x20/\\x202"},
      {"lyprop", "id=bg top=f.y", "[lyprop top=\"f.y\"] ", "as $f.y.", "id=bg top=$f.y"},
  };
  // A fresh sink and boot for this test, in the same way as the test above.
  std::vector<std::string> told;
  orvenda->mistakeSink = [&told](const std::string& line) { told.push_back(line); };
  ASSERT_FALSE(boot(script("main.iet", "*top\n[stop]\n")));
  frame();
  // Values the "$" expressions of the mended lyprop cases read: "$(t.w - 32) / 2" works out to (96
  // - 32) / 2 = 32, and "$f.y" to 5.
  orvenda->variables->setInt("t.w", 96);
  orvenda->variables->setInt("f.y", 5);
  // Values hold "\x20" for a space, which the table's pairs cannot.
  const auto spaced = [](std::string text) {
    // Each \x20 becomes one space: "bold,\x20italic" turns into "bold, italic". The next search
    // starts where the space now is, so it moves on past it.
    for (size_t at = text.find("\\x20"); at != std::string::npos; at = text.find("\\x20", at)) text.replace(at, 4, " ");
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.wrong);
    const COrvenda::CTagRow* row = orvenda->findTagRow(c.name);
    ASSERT_NE(row, nullptr);
    // Each case runs twice, first wrong, then mended. The test below compares pointers, which
    // tells the two runs apart because this list holds c.wrong itself.
    for (const char* attributes : {c.wrong, c.mended}) {
      // Cleared for each run so one run's messages are never counted against the other.
      told.clear();
      CScriptBlock block(c.name);
      block.line = 1;
      for (const auto& [name, written] : pairsOf(attributes)) {
        // As dispatch checks it: a value a "$" gave, worked out.
        std::string value = spaced(written);
        // Only a value that begins with "$" is worked out, the text after the "$" being the
        // expression. A value like "($t.w - 32) / 2" starts with "(" and reaches the check as
        // written; that unworked value is the mistake the case expects to be told.
        if (!value.empty() && value[0] == '$') {
          std::string result;
          // A true return from evaluateInto fails the case; the value is printed to show which
          // expression it was.
          ASSERT_FALSE(orvenda->variables->evaluateInto(value.c_str() + 1, result)) << value;
          value = result;
        }
        block.attributes.set(name, value);
      }
      orvenda->checkAttributes(*row, block);
      std::string all;
      for (const std::string& line : told) all += line + "\n";
      if (attributes == c.wrong) {
        // Exactly one message: a second complaint about the same tag would show that the check
        // reports more than the single mistake.
        ASSERT_EQ(1u, told.size()) << all;
        EXPECT_NE(std::string::npos, told[0].find(c.told)) << all;
        // The advice is searched from where the tag text was found, so it must come after the tag
        // as written, not before it.
        EXPECT_NE(std::string::npos, told[0].find(c.advice, told[0].find(c.told))) << all;
      } else {
        // Following the advice must leave nothing to report, the mended form included.
        EXPECT_TRUE(told.empty()) << all;
      }
    }
  }
}

}  // namespace
