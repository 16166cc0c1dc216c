// The questionnaire on the scripted host: both screens cell by cell, the key
// questions, the line waits, long answers, and the record it fills.
#include "app/questionnaire.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/record.h"
#include "app/titlescreen.h"
#include "console/console.h"
#include "platform/video.h"
#include "screen_expect.h"
#include "tests/support/scripted.h"

namespace {

namespace scripted = platform::scripted;
using screen_expect::Span;

// Text attribute bytes: the high digit 1 is the background shared by all three, the low digit the
// foreground colour.
constexpr std::uint8_t LightCyan = 0x1B, Yellow = 0x1E, White = 0x1F;

// The answers of one run, as typed.
struct Session {
  // A single key with no Enter after it, kept in the case it is typed, since both cases are tried.
  std::string Type = "N";
  std::string Name = "Pat Example";
  std::string Bbs = "The Example Board";
  std::string CoSysop = "Sam Sample";
  std::string Street = "123 Any Street";
  std::string City = "Sampletown";
  std::string State = "Anystate";
  std::string Postal = "A1B 2C3";
  std::string PublicBbs = "555-0134";
  std::string HomeVoice = "555-0187";
  std::string BusinessVoice = "";
  std::string Modems = "YYYYNNNNN";
  std::string FirstEnter = "";  // typed before the Enter that ends screen 1
  std::string Nodes = "2";
  std::string Software = "Example BBS 1.0";
  std::string Qwk = "Y";
  std::string Door = "Example Mail Door";
  std::string Months = "18";
  std::string Nets = "None";
  std::string Status = "N";
  std::string Hub = "Any nearby hub";
  std::string Description = "A friendly board for programmers and readers of science fiction.";
  // Must agree with Type. Type is only what gets typed; this flag decides whether PushSecondScreen
  // types a node ID and which last rows SecondScreenSpans expects.
  bool Upgrade = false;  // the node identity is asked
  std::string NodeId = "";
  std::string Date = "03-15-1994";
  std::string SecondEnter = "";  // typed before the Enter that ends screen 2
};

// Queues the answers in the order they are asked, before the program runs. The type and the modem
// answers go without Enter because those questions end at the accepted key; each text line needs
// its own Enter, even an empty one.
void PushFirstScreen(const Session& S) {
  scripted::PushKeys(S.Type);
  for (const std::string* T : {&S.Name, &S.Bbs, &S.CoSysop, &S.Street, &S.City, &S.State, &S.Postal,
                               &S.PublicBbs, &S.HomeVoice, &S.BusinessVoice})
    scripted::PushKeys(*T + "\r");
  scripted::PushKeys(S.Modems);
  scripted::PushKeys(S.FirstEnter + "\r");
}

// Software, door and the other lines end in Enter, but Qwk and Status must not: an Enter after
// them would be taken by the next text question as an empty answer.
void PushSecondScreen(const Session& S) {
  scripted::PushKeys(S.Nodes + "\r" + S.Software + "\r" + S.Qwk);
  scripted::PushKeys(S.Door + "\r" + S.Months + "\r" + S.Nets + "\r" + S.Status);
  scripted::PushKeys(S.Hub + "\r" + S.Description + "\r");
  if (S.Upgrade) scripted::PushKeys(S.NodeId + "\r");
  scripted::PushKeys(S.Date + "\r" + S.SecondEnter + "\r");
}

// The last key is the one that counts, as keys before it may have been refused. No keys gives 0,
// which matches no letter, so the callers fall back to "New" or "Node".
char Upper(const std::string& Keys) {
  return Keys.empty() ? 0 : static_cast<char>(std::toupper(Keys.back()));
}
std::string YesNo(char Key) {
  return std::toupper(Key) == 'Y' ? "Yes" : "No";
}

// Rows and columns count from 1 and describe the screen before its final Enter scrolls it; callers
// pass 1 to ExpectScreen for that scroll. An answer starts right after its prompt: the name
// prompts are 23 characters wide, so their answers stand in column 24.
std::vector<Span> FirstScreenSpans(const Session& S) {
  std::vector<Span> Spans = {
      {2, 1, "Please Answer The Following Questions:", LightCyan},
      {4, 1, "Is This a (N)ew Or (U)grade Application: ", Yellow},
      {4, 42, Upper(S.Type) == 'U' ? "Upgrade" : "New", White},
      {5, 1, "       Your Full Name: ", Yellow},
      {5, 24, S.Name, White},
      {6, 1, "             BBS Name: ", Yellow},
      {6, 24, S.Bbs, White},
      {7, 1, "       CoSysop's Name: ", Yellow},
      {7, 24, S.CoSysop, White},
      {8, 1, "       Street Address: ", Yellow},
      {8, 24, S.Street, White},
      {9, 1, "                 City: ", Yellow},
      {9, 24, S.City, White},
      {10, 1, "       State/Province: ", Yellow},
      {10, 24, S.State, White},
      {11, 1, "      Zip/Postal Code: ", Yellow},
      {11, 24, S.Postal, White},
      {12, 1, "    Public BBS Number: ", Yellow},
      {12, 24, S.PublicBbs, White},
      {13, 1, "    Home Voice Number: ", Yellow},
      {13, 24, S.HomeVoice, White},
      {14, 1, "Business Voice Number: ", Yellow},
      {14, 24, S.BusinessVoice, White},
      {15, 1, "Does Your BBS Support The Following Modems: ", Yellow},
      {16, 1, "      V32 [Y/N]: ", Yellow},
      {17, 1, "   V32bis [Y/N]: ", Yellow},
      {18, 1, "      V42 [Y/N]: ", Yellow},
      {19, 1, "   V42bis [Y/N]: ", Yellow},
      {20, 1, "      HST [Y/N]: ", Yellow},
      {21, 1, "     16.8 [Y/N]: ", Yellow},
      {22, 1, "  Telebit [Y/N]: ", Yellow},
      {23, 1, " Compucom [Y/N]: ", Yellow},
      {24, 1, "    Other [Y/N]: ", Yellow},
      {25, 1, "Press Enter To Continue..." + S.FirstEnter, White},
  };
  // V32 is I = 0 on row 16 and Other is I = 8 on row 24. The prompts are 17 characters wide, which
  // puts the word in column 18. Modems must hold nine keys here.
  for (int I = 0; I < 9; ++I) Spans.push_back({16 + I, 18, YesNo(S.Modems[I]), White});
  return Spans;
}

// Same coordinates as FirstScreenSpans. The last rows depend on S.Upgrade, because the node ID
// question shifts the date question down.
std::vector<Span> SecondScreenSpans(const Session& S) {
  // The answer is typed over a 72-cell field of shade characters, and the cells not reached stay
  // shaded: the default text of 64 characters leaves 8. The description may not exceed 72
  // characters, since the subtraction is unsigned.
  std::string Field = S.Description + std::string(72 - S.Description.size(), '\xB0');
  std::vector<Span> Spans = {
      {3, 1, "Please Answer The Following Questions:", LightCyan},
      {5, 1, "                           Number Of Nodes: ", Yellow},
      {5, 45, S.Nodes, White},
      {6, 1, "                 Type Of BBS Software Used: ", Yellow},
      {6, 45, S.Software, White},
      {7, 1, "Do You Support .QWK/.REP format mail [Y/N]: ", Yellow},
      {7, 45, YesNo(S.Qwk.back()), White},
      {8, 1, "                  Name Of Mail Door In Use: ", Yellow},
      {8, 45, S.Door, White},
      {9, 1, "             Number Of Months in Operation: ", Yellow},
      {9, 45, S.Months, White},
      {10, 1, "                        Other NETs carried: ", Yellow},
      {10, 45, S.Nets, White},
      {11, 1, "        Status Requested - (H)ub or (N)ode: ", Yellow},
      {11, 45, Upper(S.Status) == 'H' ? "Hub" : "Node", White},
      {12, 1, "                         Preferred BBS HUB: ", Yellow},
      {12, 45, S.Hub, White},
      {14, 1, "   Provide one line of text about your BBS (72 Columns): ", Yellow},
      {16, 1, "(" + std::string(72, '-') + ")", LightCyan},
      {17, 2, Field, White},
      {25, 1, "Press Enter To Continue..." + S.SecondEnter, White},
  };
  // An upgrade has the node ID on row 19 and the date on row 20; a new application has no node ID
  // row and asks the date on row 18.
  if (S.Upgrade) {
    Spans.push_back({19, 1, "        Enter your Node ID: ", Yellow});
    Spans.push_back({19, 29, S.NodeId, White});
    Spans.push_back({20, 1, "Enter Todays Date (mm-dd-yyyy): ", Yellow});
    Spans.push_back({20, 33, S.Date, White});
  } else {
    Spans.push_back({18, 1, "Enter Todays Date (mm-dd-yyyy): ", Yellow});
    Spans.push_back({18, 33, S.Date, White});
  }
  return Spans;
}

// Copies the text into a std::string, so that comparing it with a C string compares characters and
// a failure prints them.
std::string View(console::TextRef T) {
  return std::string(console::ViewOf(T));
}

class QuestionnaireTest : public ::testing::Test {
 protected:
  void SetUp() override { screen_expect::StartProgram(); }
};

// Each screen as it stands once its Enter has scrolled it up by one row.
TEST_F(QuestionnaireTest, BothScreensShowEveryRow) {
  Session NewOne;
  Session Upgrade;
  Upgrade.Type = "u";
  // Lower case mixed with one upper case key: the echoed words must be the same for either.
  Upgrade.Modems = "ynynynynY";
  Upgrade.FirstEnter = "go";
  Upgrade.Qwk = "n";
  Upgrade.Status = "h";
  Upgrade.Upgrade = true;
  Upgrade.NodeId = "NLK-1234";
  Upgrade.SecondEnter = "ok";
  struct Case {
    const char* Name;
    Session S;
  } Cases[] = {{"new application", NewOne}, {"upgrade typed in lower case", Upgrade}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // SetUp has prepared only the first case, so each pass starts the program again.
    screen_expect::StartProgram();
    // Both screens' keys go into one queue, so the first screen must take exactly its own share. A
    // key too many or too few would shift the answers of the second, and KeysLeft at the end shows
    // whether all were used.
    PushFirstScreen(C.S);
    PushSecondScreen(C.S);
    // The first screen has to be checked before the second replaces it. AskSecondScreen gets no
    // argument, so whether to ask for a node ID must come from what the first screen left behind.
    app::AskFirstScreen();
    screen_expect::ExpectScreen(FirstScreenSpans(C.S), 1);
    app::AskSecondScreen();
    screen_expect::ExpectScreen(SecondScreenSpans(C.S), 1);
    EXPECT_EQ(scripted::KeysLeft(), 0u);
  }
}

TEST_F(QuestionnaireTest, FullSessionFillsTheRecord) {
  Session S;
  scripted::PushKeys(" ");  // the title screen's key
  PushFirstScreen(S);
  PushSecondScreen(S);
  app::ShowTitleScreen();
  app::RunQuestionnaire();
  EXPECT_EQ(scripted::KeysLeft(), 0u);

  app::ApplicationRecord& A = app::Application;
  EXPECT_EQ(A.ApplicationType, 'N');
  // A yes is stored as X and a no as a blank, so YYYYNNNNN becomes four X and five blanks. The
  // length 9 is given explicitly, so no terminator is needed.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(A.ModemFlags), 9), "XXXX     ");
  EXPECT_EQ(A.QwkSupport, 'Y');
  EXPECT_EQ(A.RequestedStatus, 'N');
  struct Field {
    const char* Name;
    console::TextRef Text;
    const char* Want;
  } Fields[] = {
      {"FullName", A.FullName.Ref(), "Pat Example"},
      {"BbsName", A.BbsName.Ref(), "The Example Board"},
      {"CoSysopName", A.CoSysopName.Ref(), "Sam Sample"},
      {"StreetAddress", A.StreetAddress.Ref(), "123 Any Street"},
      {"City", A.City.Ref(), "Sampletown"},
      {"StateProvince", A.StateProvince.Ref(), "Anystate"},
      {"PostalCode", A.PostalCode.Ref(), "A1B 2C3"},
      {"PublicBbsNumber", A.PublicBbsNumber.Ref(), "555-0134"},
      {"HomeVoiceNumber", A.HomeVoiceNumber.Ref(), "555-0187"},
      {"BusinessVoiceNumber", A.BusinessVoiceNumber.Ref(), ""},
      {"NodeCount", A.NodeCount.Ref(), "2"},
      {"BbsSoftware", A.BbsSoftware.Ref(), "Example BBS 1.0"},
      {"MailDoor", A.MailDoor.Ref(), "Example Mail Door"},
      {"MonthsInOperation", A.MonthsInOperation.Ref(), "18"},
      {"OtherNets", A.OtherNets.Ref(), "None"},
      {"PreferredHub", A.PreferredHub.Ref(), "Any nearby hub"},
      {"Description", A.Description.Ref(),
       "A friendly board for programmers and readers of science fiction."},
      {"NodeId", A.NodeId.Ref(), ""},
      {"ApplicationDate", A.ApplicationDate.Ref(), "03-15-1994"},
  };
  for (const Field& F : Fields) EXPECT_EQ(View(F.Text), F.Want) << F.Name;
}

TEST_F(QuestionnaireTest, KeyAnswersAreStoredInUpperCase) {
  Session S;
  S.Type = "u";
  // Yes at positions 0, 3, 4, 7 and 8, an uneven pattern that would show a flag stored under the
  // wrong modem.
  S.Modems = "ynnyynnyy";
  S.Qwk = "y";
  S.Status = "h";
  S.Upgrade = true;
  S.NodeId = "";  // Enter alone
  PushFirstScreen(S);
  PushSecondScreen(S);
  app::RunQuestionnaire();
  const app::ApplicationRecord& A = app::Application;
  EXPECT_EQ(A.ApplicationType, 'U');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(A.ModemFlags), 9), "X  XX  XX");
  EXPECT_EQ(A.QwkSupport, 'Y');
  EXPECT_EQ(A.RequestedStatus, 'H');
  // The empty line must be used up by the node ID question; the date check after it shows that the
  // next answer did not slip into its place.
  EXPECT_EQ(A.NodeId.Length, 0);
  EXPECT_EQ(A.ApplicationDate.View(), "03-15-1994");
}

TEST_F(QuestionnaireTest, NewApplicationEmptiesTheNodeId) {
  // Put there first so that the questionnaire itself has to clear it; a field already empty would
  // prove nothing.
  console::SetText(app::Application.NodeId.Ref(), "stale");
  Session S;
  PushFirstScreen(S);
  PushSecondScreen(S);
  app::RunQuestionnaire();
  EXPECT_EQ(app::Application.NodeId.Length, 0);
}

// The echo shows each answer as typed, while the record keeps only what its field holds: 30
// characters of the name, 10 of the postal code, 2 of the months, so 120 is stored as 12. Blanks
// at either end of the street are kept.
TEST_F(QuestionnaireTest, LongAnswersAreEchoedWholeAndStoredCut) {
  Session S;
  S.Name = "Bartholomew Alexander von Quintette";  // 35
  S.Postal = "SW1A 1AA UK";                        // 11
  S.Months = "120";
  S.Street = "  12 Wide Lane  ";
  // At 35 characters the name passes the field's 30 but ends in column 58, so nothing wraps and
  // the usual rows still hold.
  ASSERT_EQ(S.Name.size(), 35u);
  PushFirstScreen(S);
  PushSecondScreen(S);
  app::AskFirstScreen();
  screen_expect::ExpectScreen(FirstScreenSpans(S), 1);
  app::AskSecondScreen();
  screen_expect::ExpectScreen(SecondScreenSpans(S), 1);

  const app::ApplicationRecord& A = app::Application;
  EXPECT_EQ(A.FullName.View(), S.Name.substr(0, 30));
  EXPECT_EQ(A.PostalCode.View(), "SW1A 1AA U");
  EXPECT_EQ(A.MonthsInOperation.View(), "12");
  EXPECT_EQ(A.StreetAddress.View(), "  12 Wide Lane  ");
  EXPECT_EQ(A.BbsName.View(), "The Example Board");  // the rest of the long line is gone
}

// 40 characters from column 45 fill row 10 and put the last 4 on row 11,
// where the status question, which keeps its row, is written over them.
TEST_F(QuestionnaireTest, AnswerThatWrapsIsOverwrittenByTheNextKeyQuestion) {
  Session S;
  S.Nets = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789wxyz";
  ASSERT_EQ(S.Nets.size(), 40u);
  PushFirstScreen(S);
  PushSecondScreen(S);
  app::RunQuestionnaire();

  std::vector<Span> Spans = SecondScreenSpans(S);
  // Columns 45 to 80 hold 36 characters. The other four, wxyz, leave no trace on row 11, because
  // the status prompt covers columns 1 to 44, beginning with blanks. The record still has all 40.
  for (Span& Sp : Spans)
    if (Sp.Row == 10 && Sp.Col == 45) Sp.Text = S.Nets.substr(0, 36);
  screen_expect::ExpectScreen(Spans, 1);
  EXPECT_EQ(app::Application.OtherNets.View(), S.Nets);
}

// 60 characters from column 24 spill 3 onto row 9: the text questions after
// it follow the cursor one row down, the modem questions keep their rows and
// the first is written over the heading that was pushed onto row 16.
TEST_F(QuestionnaireTest, AnswerThatWrapsPushesTheFollowingTextRowsDown) {
  Session S;
  S.Street = "Flat 7, Building C, 1234 Long Boulevard of the Northern Lake";
  ASSERT_EQ(S.Street.size(), 60u);
  PushFirstScreen(S);
  app::AskFirstScreen();

  std::vector<Span> Spans = FirstScreenSpans(S);
  // Row 8 has room for 57 characters from column 24. Rows 9 to 15 then stand one lower, which
  // brings the modem heading to row 16, while the modem questions stay where they were.
  for (Span& Sp : Spans) {
    if (Sp.Row == 8 && Sp.Col == 24) Sp.Text = S.Street.substr(0, 57);
    if (Sp.Row >= 9 && Sp.Row <= 15) ++Sp.Row;
  }
  // Added after the loop, which would otherwise move this piece from row 9 to row 10.
  Spans.push_back({9, 1, S.Street.substr(57), White});
  // The V32 question and its echo come after the heading in the table, so
  // they are written over it there too.
  screen_expect::ExpectScreen(Spans, 1);
  EXPECT_EQ(app::Application.StreetAddress.View(), S.Street.substr(0, 50));
  // The empty business number and the X for V32 show that the wrap moved only the rows: each
  // following answer still reached its own field.
  EXPECT_EQ(app::Application.BusinessVoiceNumber.View(), "");
  EXPECT_EQ(app::Application.ModemFlags[0], 'X');
}

// Each case runs twice: once with only the accepted key, to get a reference screen, and once with
// the wrong keys before it. The two screens must match byte for byte, so a refused key may leave
// no echo.
TEST_F(QuestionnaireTest, WrongKeysAtAKeyQuestionChangeNothing) {
  struct Key {
    // An extended key gives two codes, a zero and then the scan code, and the question tests both.
    // That is why Up alone answers H: its scan code 72 is the letter's character code.
    bool Extended;
    std::uint8_t Code;
  };
  struct Case {
    const char* Name;
    std::vector<Key> Keys;
    // First and Second are the two letters the question accepts, in upper case; Want is the one it
    // must return.
    std::uint8_t First, Second, Want;
  } Cases[] = {
      {"digit", {{false, '7'}, {false, 'N'}}, 'N', 'U', 'N'},
      {"Enter", {{false, '\r'}, {false, 'u'}}, 'N', 'U', 'U'},
      {"Esc", {{false, 27}, {false, 'n'}}, 'N', 'U', 'N'},
      {"Backspace", {{false, 8}, {false, 'y'}}, 'Y', 'N', 'Y'},
      {"Ctrl-N", {{false, 14}, {false, 'N'}}, 'Y', 'N', 'N'},
      {"other letters", {{false, 'x'}, {false, 'Q'}, {false, 'Y'}}, 'Y', 'N', 'Y'},
      {"space", {{false, ' '}, {false, 'h'}}, 'H', 'N', 'H'},
      {"F1, scan code 59", {{true, 59}, {false, 'N'}}, 'N', 'U', 'N'},
      {"Alt+N, scan code 49", {{true, 49}, {false, 'U'}}, 'N', 'U', 'U'},
      {"Up, whose scan code 72 is an H", {{true, 72}}, 'H', 'N', 'H'},
  };
  // 44 characters, so the answer belongs in column 45. The text is the same in every case, even
  // where the accepted letters are Y and N.
  const std::string_view Prompt = "        Status Requested - (H)ub or (N)ode: ";
  // Starts afresh on each call, so the reference run and the run with wrong keys begin from the
  // same screen and the recorded waits belong to one run.
  auto Ask = [&](const Case& C, const std::vector<Key>& Keys) {
    screen_expect::StartProgram();
    console::SetBackground(1);
    console::ClearScreen();
    console::MoveCursor(30, 20);  // the question places its own cursor
    for (const Key& K : Keys) {
      if (K.Extended) {
        scripted::PushExtended(K.Code);
      } else {
        scripted::PushKey(K.Code);
      }
    }
    return app::AskKey(11, Prompt, C.First, C.Second);
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Stops the test on failure, as the screen copied next would be no use as a reference.
    ASSERT_EQ(Ask(C, {{false, C.Want}}), C.Want);
    std::uint8_t Screen[platform::VideoBytes];
    std::memcpy(Screen, platform::VideoMemory, sizeof Screen);
    // Waits count from 0, so column 45 on row 11 is recorded as X 44 and Y 10.
    scripted::KeyWaitView Wait = scripted::KeyWaits().at(0);
    EXPECT_EQ(Wait.X, 44);
    EXPECT_EQ(Wait.Y, 10);

    EXPECT_EQ(Ask(C, C.Keys), C.Want);
    EXPECT_EQ(std::memcmp(Screen, platform::VideoMemory, sizeof Screen), 0);
    // One wait per code read; a refused key that moved the cursor would show in a later wait.
    for (const scripted::KeyWaitView& W : scripted::KeyWaits()) {
      EXPECT_EQ(W.X, Wait.X);
      EXPECT_EQ(W.Y, Wait.Y);
    }
    // The cursor is left at the answer's column, ready for the word such as Hub or Yes; AskKey
    // itself is given only the letters.
    EXPECT_EQ(console::WhereCol(), 45);
    EXPECT_EQ(console::WhereRow(), 11);
    EXPECT_TRUE(scripted::SpeakerLog().empty());
    EXPECT_EQ(scripted::KeysLeft(), 0u);
  }
}

// A key that gives two codes at the title screen leaves its scan code for
// the first question, which tests it like a typed key.
TEST_F(QuestionnaireTest, CodeLeftByTheTitleScreenMeetsTheFirstQuestion) {
  struct Case {
    const char* Name;
    std::uint8_t ScanCode;
    // Empty for Shift+F2, because its leftover code 85 is U and answers the question by itself.
    // The codes 59 and 49 are a semicolon and the digit 1, which are refused, so a typed letter
    // must follow.
    std::string Typed;  // keys typed at the first question after it
    std::uint8_t Want;
    const char* Word;
  } Cases[] = {
      {"Shift+F2, scan code 85 = U", 85, "", 'U', "Upgrade"},
      {"F1, scan code 59", 59, "n", 'N', "New"},
      {"Alt+N, scan code 49", 49, "U", 'U', "Upgrade"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    screen_expect::StartProgram();
    Session S;
    S.Type = C.Typed;
    // Queued ahead of the first screen's keys: the title screen takes the first code and the scan
    // code is next in line.
    scripted::PushExtended(C.ScanCode);
    PushFirstScreen(S);
    app::ShowTitleScreen();
    app::AskFirstScreen();
    EXPECT_EQ(app::Application.ApplicationType, C.Want);
    // A correct name shows that the first question took the leftover code and its own key, and
    // nothing of the next line.
    EXPECT_EQ(app::Application.FullName.View(), "Pat Example");
    // Row 4, scrolled up by the screen's Enter.
    EXPECT_EQ(scripted::RowTrimmed(3),
              std::string("Is This a (N)ew Or (U)grade Application: ") + C.Word);
    EXPECT_EQ(scripted::KeysLeft(), 0u);
  }
}

// The "Press Enter To Continue..." lines show what is typed and return only
// at Enter: with no Enter to come the script runs out and the program ends.
TEST_F(QuestionnaireTest, PressEnterLinesWaitForEnter) {
  Session S;
  struct Case {
    const char* Name;
    // The second case opens with the Enter that ends the first screen, then answers the second
    // screen up to the date; its final Y is typed at the waiting line.
    std::string Keys;  // after the first screen's questions
    // A regular expression, hence the escaped dots. The end anchor requires the typed keys to be
    // the last thing shown, so the scan code 28 after them must not appear.
    const char* LastRow;
  } Cases[] = {
      {"first screen", "N y", "Press Enter To Continue\\.\\.\\.N y\n$"},
      {"second screen", "\r2\rEBBS\rYDoor\r12\rNone\rNHub\rText\r01-01-1994\rY",
       "Press Enter To Continue\\.\\.\\.Y\n$"},
  };
  for (const Case& C : Cases) {
    // The block runs in a child process, so its keys and screen do not reach the next case, and
    // the pattern is matched against the child's error output. Were the line to return without
    // Enter, exit code 0 would fail the test.
    EXPECT_EXIT(
        {
          scripted::SetDumpAtExit(true);
          for (const std::string* T : {&S.Type, &S.Name, &S.Bbs, &S.CoSysop, &S.Street})
            scripted::PushKeys(*T + (T == &S.Type ? "" : "\r"));
          scripted::PushKeys("\r\r\r\r\r\rYYYYNNNNN");
          scripted::PushKeys(C.Keys);
          scripted::PushExtended(28);  // keypad Enter's scan code: not an Enter
          app::RunQuestionnaire();
          std::exit(0);
        },
        ::testing::ExitedWithCode(255), C.LastRow)
        << C.Name;
  }
}

// The break arrives while the mail door line is being read, so the keys are written out here
// instead of using PushSecondScreen. The program must show ^C after that prompt and end with code
// 255; returning from the questionnaire would give 0.
TEST_F(QuestionnaireTest, CtrlCOnTheSecondScreenEndsTheProgram) {
  EXPECT_EXIT(
      {
        scripted::SetDumpAtExit(true);
        Session S;
        PushFirstScreen(S);
        scripted::PushKeys("2\rExample BBS 1.0\rY");
        scripted::PushBreak();
        app::RunQuestionnaire();
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "Name Of Mail Door In Use: \\^C");
}

}  // namespace
