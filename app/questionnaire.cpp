/*
 * Runs two screens of prompts and stores the answers straight in the global Application record.
 * Text answers are read into a field through its TextRef, while key answers come back as a letter
 * that the screen function assigns. Text questions appear wherever the cursor stands but key
 * questions move to a fixed row, so the number and order of questions must agree with the row
 * constants. The second screen keeps the background set by the first and uses its ApplicationType
 * answer to decide whether the node ID is asked.
 */
#include "app/questionnaire.h"

#include "app/record.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/errorstop.h"
#include "toolkit/fieldedit.h"

namespace app {

namespace {

using console::Blue;
using console::LightCyan;
using console::White;
using console::Yellow;

constexpr std::string_view Heading = "Please Answer The Following Questions:";
constexpr std::string_view PressEnter = "Press Enter To Continue...";

// A question answered with one of two letters, and the word shown for each.
struct KeyQuestion {
  int Row;
  std::string_view Prompt;
  // Both letters must be upper case: AskKey folds the typed key before comparing, so a lower-case
  // letter here would never match.
  std::uint8_t First;
  std::uint8_t Second;
  std::string_view FirstWord;
  std::string_view SecondWord;
};

struct TextQuestion {
  std::string_view Prompt;
  console::TextRef Field;
};

constexpr KeyQuestion TypeQuestion = {
    4, "Is This a (N)ew Or (U)grade Application: ", 'N', 'U', "New", "Upgrade"};
constexpr KeyQuestion QwkQuestion = {
    7, "Do You Support .QWK/.REP format mail [Y/N]: ", 'Y', 'N', "Yes", "No"};
constexpr KeyQuestion StatusQuestion = {
    11, "        Status Requested - (H)ub or (N)ode: ", 'H', 'N', "Hub", "Node"};

// One per mark of ModemFlags, in its order, on rows 16 to 24.
constexpr int FirstModemRow = 16;
constexpr std::string_view ModemPrompts[ModemCount] = {
    "      V32 [Y/N]: ", "   V32bis [Y/N]: ", "      V42 [Y/N]: ",
    "   V42bis [Y/N]: ", "      HST [Y/N]: ", "     16.8 [Y/N]: ",
    "  Telebit [Y/N]: ", " Compucom [Y/N]: ", "    Other [Y/N]: ",
};

constexpr std::string_view ModemsHeading = "Does Your BBS Support The Following Modems: ";
constexpr std::string_view DescriptionHeading =
    "   Provide one line of text about your BBS (72 Columns): ";
constexpr std::string_view NodeIdPrompt = "        Enter your Node ID: ";
constexpr std::string_view DatePrompt = "Enter Todays Date (mm-dd-yyyy): ";

// The description's field sits under the ruler's 72 dashes.
constexpr std::int16_t DescriptionWidth = 72;
// The ruler's opening parenthesis takes column 1, so the field covers columns 2 to 73, exactly
// under the dashes.
constexpr std::int16_t DescriptionCol = 2;
constexpr std::int16_t DescriptionRow = 17;
constexpr std::uint8_t FreeText = 'T';
constexpr std::uint16_t LightShade = 176;

void Write(std::string_view Text) {
  console::WriteText(Text);
  console::CheckIo();
}

void EndLine() {
  console::EndLine();
  console::CheckIo();
}

void AskTexts(const TextQuestion* Questions, int Count) {
  for (int I = 0; I < Count; ++I) AskText(Questions[I].Prompt, Questions[I].Field);
}

// Asks Q, shows the word for the answer after the prompt and ends the row.
std::uint8_t AskAndEcho(const KeyQuestion& Q) {
  std::uint8_t Answer = AskKey(Q.Row, Q.Prompt, Q.First, Q.Second);
  console::SetForeground(White);
  // AskKey returns nothing but First or Second, so an answer that is not First must be Second.
  Write(Answer == Q.First ? Q.FirstWord : Q.SecondWord);
  EndLine();
  return Answer;
}

// Whatever is typed is shown and dropped; only Enter ends the wait.
void WaitForEnter() {
  console::MoveCursor(1, 25);
  console::SetForeground(White);
  Write(PressEnter);
  console::ReadLine();
  console::CheckIo();
}

void WriteRuler() {
  // Holds 72 dashes and two parentheses, 74 characters with no terminating zero; the view below
  // therefore takes its length from sizeof.
  char Ruler[DescriptionWidth + 2];
  Ruler[0] = '(';
  for (int I = 1; I <= DescriptionWidth; ++I) Ruler[I] = '-';
  Ruler[DescriptionWidth + 1] = ')';
  Write(std::string_view(Ruler, sizeof Ruler));
}

}  // namespace

void AskText(std::string_view Prompt, console::TextRef Field) {
  console::SetForeground(Yellow);
  Write(Prompt);
  console::SetForeground(White);
  console::ReadLine(Field);
  console::CheckIo();
}

std::uint8_t AskKey(int Row, std::string_view Prompt, std::uint8_t First, std::uint8_t Second) {
  for (;;) {
    console::SetForeground(Yellow);
    // Going back to column 1 on each pass makes the prompt overwrite itself after a rejected key
    // instead of being repeated along the row.
    console::MoveCursor(1, Row);
    Write(Prompt);
    std::uint8_t Key = console::LetterToUpper(console::GetKey());
    // The cursor is left just after the prompt, which is where AskAndEcho writes the word for the
    // answer.
    if (Key == First || Key == Second) return Key;
  }
}

void AskFirstScreen() {
  ApplicationRecord& A = Application;
  // Not set again in AskSecondScreen, which counts on it still being in force when it clears the
  // screen.
  console::SetBackground(Blue);
  console::ClearScreen();

  console::MoveCursor(1, 2);
  console::SetForeground(LightCyan);
  Write(Heading);
  EndLine();
  console::SetForeground(Yellow);
  EndLine();

  A.ApplicationType = AskAndEcho(TypeQuestion);

  const TextQuestion Contact[] = {
      {"       Your Full Name: ", A.FullName.Ref()},
      {"             BBS Name: ", A.BbsName.Ref()},
      {"       CoSysop's Name: ", A.CoSysopName.Ref()},
      {"       Street Address: ", A.StreetAddress.Ref()},
      {"                 City: ", A.City.Ref()},
      {"       State/Province: ", A.StateProvince.Ref()},
      {"      Zip/Postal Code: ", A.PostalCode.Ref()},
      {"    Public BBS Number: ", A.PublicBbsNumber.Ref()},
      {"    Home Voice Number: ", A.HomeVoiceNumber.Ref()},
      {"Business Voice Number: ", A.BusinessVoiceNumber.Ref()},
  };
  // The ten answers take rows 5 to 14 and the modem heading row 15, which leads to FirstModemRow,
  // 16. Adding a question here means moving that constant, and the ninth modem already sits on row
  // 24, just above the Enter prompt.
  AskTexts(Contact, sizeof Contact / sizeof Contact[0]);

  console::SetForeground(Yellow);
  Write(ModemsHeading);
  EndLine();
  for (int I = 0; I < ModemCount; ++I) {
    KeyQuestion Modem = {FirstModemRow + I, ModemPrompts[I], 'Y', 'N', "Yes", "No"};
    // The record keeps 'X' or a blank for a modem, not the typed letter, unlike QwkSupport, which
    // stores 'Y' or 'N' as it is.
    A.ModemFlags[I] = AskAndEcho(Modem) == 'Y' ? 'X' : ' ';
  }

  WaitForEnter();
}

void AskSecondScreen() {
  ApplicationRecord& A = Application;
  console::ClearScreen();

  console::MoveCursor(1, 3);
  console::SetForeground(LightCyan);
  Write(Heading);
  EndLine();
  console::SetForeground(Yellow);
  console::MoveCursor(1, 5);

  const TextQuestion Software[] = {
      {"                           Number Of Nodes: ", A.NodeCount.Ref()},
      {"                 Type Of BBS Software Used: ", A.BbsSoftware.Ref()},
  };
  AskTexts(Software, sizeof Software / sizeof Software[0]);
  // The two questions above use rows 5 and 6, so this one belongs on row 7. Its line end puts the
  // mail questions on rows 8 to 10, just above the status question's fixed row 11.
  A.QwkSupport = AskAndEcho(QwkQuestion);

  const TextQuestion Mail[] = {
      {"                  Name Of Mail Door In Use: ", A.MailDoor.Ref()},
      {"             Number Of Months in Operation: ", A.MonthsInOperation.Ref()},
      {"                        Other NETs carried: ", A.OtherNets.Ref()},
  };
  AskTexts(Mail, sizeof Mail / sizeof Mail[0]);
  A.RequestedStatus = AskAndEcho(StatusQuestion);
  AskText("                         Preferred BBS HUB: ", A.PreferredHub.Ref());

  console::SetForeground(Yellow);
  // The hub answer on row 12 leaves the cursor on row 13. This line end puts the heading on row
  // 14, and the two after it put the ruler on row 16, directly above DescriptionRow, 17.
  EndLine();
  Write(DescriptionHeading);
  EndLine();
  EndLine();
  console::SetForeground(LightCyan);
  WriteRuler();
  EndLine();

  console::SetForeground(White);
  console::MoveCursor(DescriptionCol, DescriptionRow);
  // Description has room for 255 characters; the width passed here is what holds the answer to the
  // 72 of the ruler.
  toolkit::EditField(A.Description.Ref(), DescriptionWidth, DescriptionWidth, DescriptionCol,
                     DescriptionRow, FreeText, LightShade);
  EndLine();

  if (A.ApplicationType == 'U') {
    console::SetForeground(Yellow);
    EndLine();
    AskText(NodeIdPrompt, A.NodeId.Ref());
  } else {
    // The question is skipped for a new application, so the field is emptied explicitly; the file
    // still gets a blank line for it.
    A.NodeId.Length = 0;
  }
  AskText(DatePrompt, A.ApplicationDate.Ref());

  WaitForEnter();
}

void RunQuestionnaire() {
  AskFirstScreen();
  AskSecondScreen();
}

}  // namespace app
