// Terminal capabilities from this machine's terminfo database, and the
// program's own screens as terminals of each kind show them: libvterm playing
// the terminal, without bce where the entry has none.
#include "platform/termcaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/titlescreen.h"
#include "console/console.h"
#include "platform/render.h"
#include "platform/video.h"
#include "screen_expect.h"
#include "tests/support/charsets.h"
#include "tests/support/privilege.h"
#include "tests/support/terminfo.h"
#include "tests/support/video_image.h"
#include "tests/support/vterm_screen.h"

namespace {

using platform::RenderOptions;
using platform::TermCaps;
using testsupport::HasTerminfoEntry;
using testsupport::NoSuchTerminal;

constexpr int AnsiBlue = 4;

TEST(ReadTermCaps, EntriesOfThisMachine) {
  struct Expected {
    bool Found, Cup, Bce;
    int Colours;
    bool Wraps, LineFeedScrolls;
  };
  struct Case {
    const char* Term;
    Expected Want;
  };
  const Case Cases[] = {
      {"xterm", {true, true, true, 8, true, true}},
      {"xterm-256color", {true, true, true, 256, true, true}},
      {"linux", {true, true, true, 8, true, true}},
      {"screen", {true, true, false, 8, true, true}},
      {"screen-256color", {true, true, false, 256, true, true}},
      {"tmux-256color", {true, true, false, 256, true, true}},
      // Its ind is ESC D.
      {"vt220", {true, true, false, 0, true, false}},
      // am without xenl.
      {"ansi", {true, true, false, 8, false, true}},
      {"dumb", {true, false, false, 0, false, true}},
      // No entry: what every terminal in use does.
      {NoSuchTerminal, {false, true, false, 16, false, true}},
      {"../../etc/passwd", {false, true, false, 16, false, true}},
      // No terminal type at all.
      {"", {false, false, false, 0, false, false}},
      {nullptr, {false, false, false, 0, false, false}},
  };
  std::string Missing;
  for (const Case& C : Cases) {
    if (C.Want.Found && !HasTerminfoEntry(C.Term)) {
      Missing += std::string(" ") + C.Term;
      continue;
    }
    SCOPED_TRACE(C.Term != nullptr ? C.Term : "(unset)");
    TermCaps Got;
    platform::ReadTermCaps(C.Term, Got);
    EXPECT_EQ(Got.Found, C.Want.Found);
    EXPECT_EQ(Got.Cup, C.Want.Cup);
    EXPECT_EQ(Got.Bce, C.Want.Bce);
    EXPECT_EQ(Got.Colours, C.Want.Colours);
    EXPECT_EQ(Got.Wraps, C.Want.Wraps);
    EXPECT_EQ(Got.LineFeedScrolls, C.Want.LineFeedScrolls);
  }
  if (!Missing.empty()) NLK_CANNOT_RUN("no terminfo entry here for" << Missing);
}

// The strings are copied out of the entry before it is freed, and a later
// read keeps nothing of an earlier one.
TEST(ReadTermCaps, StringsOutliveTheEntry) {
  TermCaps Caps;
  platform::ReadTermCaps("xterm-256color", Caps);
  EXPECT_STREQ(platform::CapText(Caps, platform::CapString::Cup), "\x1b[%i%p1%d;%p2%dH");
  platform::ReadTermCaps("dumb", Caps);
  EXPECT_STREQ(platform::CapText(Caps, platform::CapString::Cup), "");
  platform::ReadTermCaps(NoSuchTerminal, Caps);
  EXPECT_STREQ(platform::CapText(Caps, platform::CapString::Cup), "");
}

// Keypad transmit mode's strings and the entry's key strings, which the
// decoder takes after its own table: a VT52's arrows and F1 are ESC and a
// letter, otherwise Esc and that letter typed.
TEST(ReadTermCaps, KeypadModeAndKeyStrings) {
  for (const char* Term : {"xterm", "vt52"}) {
    if (!HasTerminfoEntry(Term)) NLK_CANNOT_RUN("no terminfo entry here for " << Term);
  }
  TermCaps Caps;
  platform::ReadTermCaps("xterm", Caps);
  EXPECT_STREQ(platform::CapText(Caps, platform::CapString::Smkx), "\x1b[?1h\x1b=");
  EXPECT_STREQ(platform::CapText(Caps, platform::CapString::Rmkx), "\x1b[?1l\x1b>");
  auto Listed = [&Caps](const std::string& Bytes, int Scan) {
    for (int I = 0; I < Caps.Keys.Count; ++I) {
      const platform::TermKey& K = Caps.Keys.Keys[I];
      if (std::string(reinterpret_cast<const char*>(K.Bytes), K.Len) == Bytes) {
        return K.Key.Extended && K.Key.Code == Scan;
      }
    }
    return false;
  };
  EXPECT_TRUE(Listed("\x1b[3;2~", 83));  // kDC: Shift+Del, the plain Del
  EXPECT_TRUE(Listed("\x1bOP", 59));     // kf1
  EXPECT_TRUE(Listed("\x1bOF", 79));     // kend
  EXPECT_FALSE(Listed("\x7f", 8));       // kbs: one byte, no key string

  platform::ReadTermCaps("vt52", Caps);
  platform::KeyDecoder D;
  std::vector<platform::DecodedKey> Out;
  platform::ResetDecoder(D, 127, platform::testsets::Utf8());
  platform::UseTermKeys(D, &Caps.Keys);
  const std::string Typed =
      "\x1b"
      "A"
      "\x1b"
      "D"
      "\x1b"
      "P"
      "a";
  platform::DecodeBytes(D, reinterpret_cast<const std::uint8_t*>(Typed.data()), Typed.size(), Out);
  ASSERT_EQ(Out.size(), 4u);
  EXPECT_EQ(Out[0].Code, 72);
  EXPECT_EQ(Out[1].Code, 75);
  EXPECT_EQ(Out[2].Code, 59);
  EXPECT_FALSE(Out[3].Extended);
  EXPECT_EQ(Out[3].Code, 'a');

  platform::ReadTermCaps(NoSuchTerminal, Caps);
  EXPECT_EQ(Caps.Keys.Count, 0);
  EXPECT_STREQ(platform::CapText(Caps, platform::CapString::Smkx), "");
}

// xterm's Alt-sends-Esc mode goes to xterm's entries alone: st and kitty
// log it as unknown, and the rest send Alt as Esc without it.
TEST(AltEscModeFor, OnlyXtermsOwnEntries) {
  const struct {
    const char* Term;
    bool Mode;
  } Cases[] = {
      {"xterm", true},        {"xterm-256color", true},
      {"st-256color", false}, {"linux", false},
      {"screen", false},      {"tmux-256color", false},
      {"putty", false},       {"rxvt-unicode-256color", false},
      {"vt220", false},       {NoSuchTerminal, false},
  };
  std::string Missing;
  for (const auto& C : Cases) {
    if (C.Term != NoSuchTerminal && !HasTerminfoEntry(C.Term)) {
      Missing += std::string(" ") + C.Term;
      continue;
    }
    TermCaps Caps;
    platform::ReadTermCaps(C.Term, Caps);
    EXPECT_EQ(platform::AltEscModeFor(Caps), C.Mode) << C.Term;
  }
  if (!Missing.empty()) NLK_CANNOT_RUN("no terminfo entry here for" << Missing);
}

TEST(ApplyTermCaps, ColoursBceAndRefusals) {
  struct Case {
    const char* Term;
    const char* NoColor;
    bool Ok;
    int Colours;
    bool Bce;
    const char* Refusal;
  };
  const Case Cases[] = {
      {"xterm-256color", nullptr, true, 16, true, ""},
      {"rxvt-unicode", nullptr, true, 16, true, ""},  // 88 colours
      {"xterm", nullptr, true, 8, true, ""},
      {"screen", nullptr, true, 8, false, ""},
      {"vt220", nullptr, true, 0, false, ""},
      {"xterm-256color", "1", true, 0, true, ""},
      {"screen-256color", "yes", true, 0, false, ""},
      {"xterm-256color", "", true, 16, true, ""},      // set but empty: colour stays
      {NoSuchTerminal, nullptr, true, 16, false, ""},  // no entry anywhere
      {"dumb", nullptr, false, 0, false,
       "nlkapp: terminal type \"dumb\" cannot place the cursor\n"},
      {"dumb", "1", false, 0, false, "nlkapp: terminal type \"dumb\" cannot place the cursor\n"},
      {"", nullptr, false, 0, false, "nlkapp: no terminal type (TERM is empty)\n"},
      {nullptr, nullptr, false, 0, false, "nlkapp: no terminal type (TERM is not set)\n"},
  };
  std::string Missing;
  for (const Case& C : Cases) {
    if (C.Term != nullptr && *C.Term != '\0' && C.Term != NoSuchTerminal &&
        !HasTerminfoEntry(C.Term)) {
      Missing += std::string(" ") + C.Term;
      continue;
    }
    SCOPED_TRACE(testing::Message() << (C.Term != nullptr ? C.Term : "(unset)") << " NO_COLOR "
                                    << (C.NoColor != nullptr ? C.NoColor : "(unset)"));
    RenderOptions O = {&platform::testsets::Utf8(), false, false, false};
    char Refusal[128] = "";
    TermCaps Caps;
    platform::ReadTermCaps(C.Term, Caps);
    ASSERT_EQ(platform::ApplyTermCaps({C.Term, C.NoColor}, Caps, O, Refusal, sizeof Refusal), C.Ok);
    EXPECT_STREQ(Refusal, C.Refusal);
    if (C.Ok) {
      EXPECT_EQ(O.Colours, C.Colours);
      EXPECT_EQ(O.Bce, C.Bce);
    }
  }
  if (!Missing.empty()) NLK_CANNOT_RUN("no terminfo entry here for" << Missing);
}

// 24-bit colour only where COLORTERM promises it and GNU screen, which hands
// the variable on but drops the colours, is not in between.
TEST(TrueColourFrom, ColorTermUnlessInsideScreen) {
  struct Case {
    const char* ColorTerm;
    const char* Sty;
    bool TrueColour;
  } Cases[] = {
      {"truecolor", nullptr, true},
      {"24bit", nullptr, true},
      {"truecolor", "", true},
      {"truecolor", "1234.pts-0.host", false},
      {"24bit", "1234.pts-0.host", false},
      {"256color", nullptr, false},
      {"", nullptr, false},
      {nullptr, nullptr, false},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(platform::TrueColourFrom(C.ColorTerm, C.Sty), C.TrueColour)
        << (C.ColorTerm ? C.ColorTerm : "(unset)") << " STY " << (C.Sty ? C.Sty : "(unset)");
  }
}

// tmux and xterm take the 16 colours whatever their 8-colour entries say;
// GNU screen's entry stands; no colour stays none.
TEST(ColoursOfTerminal, TmuxAndXtermTakeSixteen) {
  struct Case {
    int Colours;
    const char* Tmux;
    const char* XtermVersion;
    const char* Sty;
    int Shown;
  } Cases[] = {
      {8, nullptr, nullptr, nullptr, 8},
      {8, "/tmp/tmux-0/default,123,0", nullptr, nullptr, 16},
      {8, nullptr, "XTerm(379)", nullptr, 16},
      {8, "", "", nullptr, 8},
      {8, "/tmp/tmux-0/default,123,0", "XTerm(379)", "1234.pts-0.host", 8},
      {0, "/tmp/tmux-0/default,123,0", "XTerm(379)", nullptr, 0},
      {16, nullptr, nullptr, "1234.pts-0.host", 16},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(platform::ColoursOfTerminal(C.Colours, C.Tmux, C.XtermVersion, C.Sty), C.Shown)
        << C.Colours << " TMUX " << (C.Tmux ? C.Tmux : "(unset)") << " XTERM_VERSION "
        << (C.XtermVersion ? C.XtermVersion : "(unset)") << " STY " << (C.Sty ? C.Sty : "(unset)");
  }
}

// tmux paints erased cells whatever its entry says; inside GNU screen the
// entry stands, and an entry with bce keeps it.
TEST(BceOfTerminal, TmuxPaintsErasedCells) {
  struct Case {
    bool EntryBce;
    const char* Tmux;
    const char* Sty;
    bool Bce;
  } Cases[] = {
      {false, nullptr, nullptr, false},
      {false, "/tmp/tmux-0/default,123,0", nullptr, true},
      {false, "/tmp/tmux-0/default,123,0", "", true},
      {false, "", nullptr, false},
      {false, "/tmp/tmux-0/default,123,0", "1234.pts-0.host", false},
      {true, nullptr, "1234.pts-0.host", true},
      {true, nullptr, nullptr, true},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(platform::BceOfTerminal(C.EntryBce, C.Tmux, C.Sty), C.Bce)
        << C.EntryBce << " TMUX " << (C.Tmux ? C.Tmux : "(unset)") << " STY "
        << (C.Sty ? C.Sty : "(unset)");
  }
}

// The refusal line is shown on the terminal itself: no byte of the name may
// make it do anything.
TEST(FormatNoCursorLine, NameIsShownHarmlessAndShort) {
  struct Case {
    const char* Term;
    const char* Line;
  };
  const std::string Long(100, 'x');
  const std::string LongLine =
      "nlkapp: terminal type \"" + std::string(64, 'x') + "...\" cannot place the cursor\n";
  const Case Cases[] = {
      {"glass\x1b[2J\x07tty", "nlkapp: terminal type \"glass?[2J?tty\" cannot place the cursor\n"},
      {"caf\xc3\xa9", "nlkapp: terminal type \"caf??\" cannot place the cursor\n"},
      {Long.c_str(), LongLine.c_str()},
  };
  for (const Case& C : Cases) {
    char Line[160];
    platform::FormatNoCursorLine(C.Term, Line, sizeof Line);
    EXPECT_STREQ(Line, C.Line);
  }
}

// ---- The title screen on each kind of terminal --------------------------------

struct Shown {
  termmodel::ModelScreen Screen;
  std::string Bytes;
  std::string Unknown;
};

// The title screen as the program draws it, sent as the terminal host would
// for Term and NoColor, onto a terminal that has the entry's bce; with
// Scroll, three more lines written below the prompt then make it scroll,
// which the terminal's own scroll may carry out.
Shown TitleOn(const char* Term, const char* NoColor, bool TrueColor = false, bool Scroll = false) {
  RenderOptions O = {&platform::testsets::Utf8(), false, false, false};
  char Refusal[128];
  TermCaps Caps;
  platform::ReadTermCaps(Term, Caps);
  EXPECT_TRUE(platform::ApplyTermCaps({Term, NoColor, TrueColor ? "truecolor" : nullptr}, Caps, O,
                                      Refusal, sizeof Refusal));
  termmodel::TermModel M{};
  termmodel::OpenModel(M, platform::ScreenCols, platform::ScreenRows, Caps.Bce);
  // What ran before left the pen in colour.
  termmodel::FeedModel(M, "\x1b[37;41m");

  screen_expect::StartProgram();
  platform::scripted::PushKeys(" ");
  app::ShowTitleScreen();
  platform::RenderState S;
  platform::ResetRender(S);
  Shown Out;
  platform::RenderFrame(S, testsupport::VideoImage(), O, Out.Bytes);
  platform::ForgetChanges();
  if (Scroll) {
    for (const char* Line : {"", "scrolled in", ""}) {
      console::EndLine();
      console::WriteText(Line);
    }
    platform::RenderFrame(S, testsupport::VideoImage(), platform::Changed, platform::ScrolledRows,
                          O, Out.Bytes);
  }
  termmodel::FeedModel(M, Out.Bytes);
  termmodel::ReadScreen(M, Out.Screen);
  Out.Unknown = termmodel::FirstUnknown(M);
  termmodel::CloseModel(M);
  return Out;
}

std::string Texts(const termmodel::ModelScreen& S) {
  std::string All;
  for (int Row = 0; Row < S.Rows; ++Row) All += termmodel::RowText(S, Row) + "\n";
  return All;
}

// GNU screen showed 1477 of the title's 2000 cells white where an erase had
// left its own background; without colour no cell may carry one, and the
// texts and cursor are those of the colour screen in every case.
TEST(TitleScreenOn, EachKindOfTerminal) {
  struct Case {
    const char* Term;
    const char* NoColor;
    bool TrueColor;
    int Bg;  // every cell's background as the terminal holds it
    bool Scroll = false;
  };
  const Case Cases[] = {
      {"xterm-256color", nullptr, false, AnsiBlue},
      {"xterm", nullptr, false, AnsiBlue},
      {"linux", nullptr, false, AnsiBlue},
      {"screen", nullptr, false, AnsiBlue},
      {"screen-256color", nullptr, false, AnsiBlue},
      {"tmux-256color", nullptr, false, AnsiBlue},
      {NoSuchTerminal, nullptr, false, AnsiBlue},
      {"screen", nullptr, true, termmodel::RgbTag | 0x0000AA},
      {"vt220", nullptr, false, termmodel::DefaultColour},
      {"vt220", nullptr, true, termmodel::DefaultColour},
      {"xterm-256color", "1", false, termmodel::DefaultColour},
      {"screen", "1", true, termmodel::DefaultColour},
      {"screen", nullptr, false, AnsiBlue, true},
      {"vt220", nullptr, false, termmodel::DefaultColour, true},
  };
  const Shown Reference = TitleOn("xterm-256color", nullptr);
  const Shown Scrolled = TitleOn("xterm-256color", nullptr, false, true);
  ASSERT_NE(Texts(Reference.Screen).find("Hit Enter To Continue....."), std::string::npos);
  ASSERT_NE(Texts(Scrolled.Screen).find("scrolled in"), std::string::npos);
  std::string Missing;
  for (const Case& C : Cases) {
    if (C.Term != NoSuchTerminal && !HasTerminfoEntry(C.Term)) {
      Missing += std::string(" ") + C.Term;
      continue;
    }
    SCOPED_TRACE(testing::Message()
                 << C.Term << " NO_COLOR " << (C.NoColor ? C.NoColor : "-")
                 << (C.TrueColor ? " truecolor" : "") << (C.Scroll ? " scrolled" : ""));
    Shown T = TitleOn(C.Term, C.NoColor, C.TrueColor, C.Scroll);
    EXPECT_EQ(T.Unknown, "");
    int Wrong = 0, Coloured = 0;
    for (const termmodel::ModelCell& Cell : T.Screen.Cells) {
      Wrong += Cell.TermBg != C.Bg;
      Coloured += Cell.TermFg != termmodel::DefaultColour || Cell.Bold;
    }
    EXPECT_EQ(Wrong, 0) << "cells not in the background wanted";
    if (C.Bg == termmodel::DefaultColour) {
      EXPECT_EQ(Coloured, 0) << "cells in colour or bold";
    }
    const Shown& Like = C.Scroll ? Scrolled : Reference;
    EXPECT_EQ(Texts(T.Screen), Texts(Like.Screen));
    EXPECT_EQ(T.Screen.CursorCol, Like.Screen.CursorCol);
    EXPECT_EQ(T.Screen.CursorRow, Like.Screen.CursorRow);
    EXPECT_EQ(T.Screen.CursorVisible, Like.Screen.CursorVisible);
  }
  if (!Missing.empty()) NLK_CANNOT_RUN("no terminfo entry here for" << Missing);
}

}  // namespace
