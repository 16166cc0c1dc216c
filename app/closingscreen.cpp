#include "app/closingscreen.h"

#include <cstddef>
#include <initializer_list>

#include "app/appfile.h"
#include "app/settings.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/errorstop.h"

namespace app {

namespace {

using console::LightCyan;
using console::White;

// One row of the screen's text, put together when the program is built.
struct ScreenLine {
  char Chars[80];
  std::size_t Length;
  constexpr std::string_view View() const { return {Chars, Length}; }
};

constexpr ScreenLine Line(std::initializer_list<std::string_view> Parts) {
  ScreenLine L{};
  for (std::string_view P : Parts)
    for (char C : P) L.Chars[L.Length++] = C;
  return L;
}

// The words, blanks up to the number's column, the number, a blank and what
// the number is.
constexpr ScreenLine NumberLine(ScreenLine Lead, int NumberCol, std::string_view Number,
                                std::string_view Tail) {
  ScreenLine L = Lead;
  while (L.Length + 1 < static_cast<std::size_t>(NumberCol)) L.Chars[L.Length++] = ' ';
  for (std::string_view P : {Number, std::string_view(" "), Tail})
    for (char C : P) L.Chars[L.Length++] = C;
  return L;
}

// Rows 3 and 4; the first is written from column 4.
constexpr ScreenLine TopLines[] = {
    Line({"The file ", ApplicationFileName, " has been created for you.  If you have made any"}),
    Line({"   errors, please re-run the program."}),
};

// Rows 6 to 20, one line end after each; the empty ones are only a line end.
constexpr ScreenLine BodyLines[] = {
    NumberLine(Line({"   Please log on to our system under"}), 41, DialUpNumber1,
               "HST/V32bis/V42bis"),
    NumberLine(Line({"   your real name.  Then upload your"}), 41, DialUpNumber2,
               "Telebit TrailBlazer"),
    NumberLine(Line({"   application file (", ApplicationFileName, ") in a"}), 41, DialUpNumber3,
               "V32bis/V32 Hunting"),
    NumberLine(Line({"   comment to the SysOp.  Call any one"}), 41, DialUpNumber4,
               "HST/V42bis Hunting"),
    Line({"   of these numbers."}),
    Line({}),
    Line({}),
    Line({"   You may also apply by modem to any one of our Regional or Super Regional"}),
    Line({"   Hubs.  Please refer to the file NODES located in the archive NLK-mmyy.ZIP"}),
    Line({"   Or phone us voice if you wish, and apply over the phone."}),
    NumberLine(Line({"   "}), 4, VoiceNumber1, "Voice (collect)"),
    Line({"     9am to 5:30pm EST Mon-Sat"}),
    NumberLine(Line({"   "}), 4, VoiceNumber2, "Voice (collect)"),
    Line({}),
    NumberLine(Line({"   Late calls/emergency's non-collect at"}), 42, LateCallNumber,
               "till Midnight."),
};

// A row that reached column 80 would wrap and push the rest down.
constexpr bool NoneWraps() {
  if (TopLines[0].Length + 3 >= 80) return false;
  for (const ScreenLine& L : TopLines)
    if (L.Length >= 80) return false;
  for (const ScreenLine& L : BodyLines)
    if (L.Length >= 80) return false;
  return true;
}
static_assert(NoneWraps());

void Write(std::string_view Text) {
  console::WriteText(Text);
  console::CheckIo();
}

void WriteLine(std::string_view Text) {
  Write(Text);
  console::EndLine();
  console::CheckIo();
}

}  // namespace

void ShowClosingScreen() {
  console::ClearScreen();
  console::SetForeground(LightCyan);

  console::MoveCursor(4, 3);
  for (const ScreenLine& L : TopLines) WriteLine(L.View());

  console::MoveCursor(1, 6);
  for (const ScreenLine& L : BodyLines) WriteLine(L.View());

  console::MoveCursor(1, 25);
  console::SetForeground(White);
  Write("Press Enter To Continue...");
  console::ReadLine();
  console::CheckIo();
}

}  // namespace app
