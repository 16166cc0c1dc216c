/*
 * Writes text to the platform's cell screen byte by byte and builds line editing, colours and
 * break handling on top. Output passes through Put, which acts on control bytes and stores other
 * bytes as cells coloured by TextAttr, at the cursor the platform layer holds. Ordinary writes
 * test for a break once their text is out; WriteUnchecked and the break exit itself skip that
 * test. Line input takes its keys from GetKey and edits LineBuffer, which outlives the call so
 * that the next line can recall it.
 */
#include "console/console.h"

#include <cstdlib>
#include <cstring>

#include "console/programend.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace console {

std::uint8_t TextAttr;

namespace {

bool Opened = false;  // OpenConsole has taken over the screen

constexpr std::uint8_t Bel = 7;
constexpr std::uint8_t Bs = 8;
constexpr std::uint8_t Lf = 10;
constexpr std::uint8_t Cr = 13;

// Line input's editing keys besides Backspace and Enter.
constexpr std::uint8_t CtrlA = 1, CtrlD = 4, CtrlF = 6, CtrlS = 19, Esc = 27;

// Line input's buffer, kept between calls, and how far the last line reached.
std::uint8_t LineBuffer[LineBufferSize];
int LastLineLength;

// Leaves the column alone, so a bare Lf goes straight down; on the bottom row the screen scrolls
// and the cursor stays.
void LineFeed() {
  if (platform::CursorY + 1 >= platform::ScreenRows) {
    platform::ScrollScreenUp(TextAttr);
  } else {
    ++platform::CursorY;
  }
}

void Put(std::uint8_t Ch) {
  switch (Ch) {
    case Bel:
      platform::Tone(800);
      platform::WaitMs(100);
      platform::ToneOff();
      return;
    case Bs:
      if (platform::CursorX > 0) --platform::CursorX;
      return;
    case Cr:
      platform::CursorX = 0;
      return;
    case Lf:
      LineFeed();
      return;
    default:
      platform::PutCell(platform::CursorX, platform::CursorY, Ch, TextAttr);
      // The wrap happens as soon as the last column is filled, so a full-width text followed by CR
      // LF leaves an empty row below it.
      if (++platform::CursorX >= platform::ScreenCols) {
        platform::CursorX = 0;
        LineFeed();
      }
  }
}

void PutAll(std::string_view Text) {
  for (char C : Text) Put(static_cast<std::uint8_t>(C));
}

// Ctrl-Break: typed-ahead keys are dropped, "^C" and a line end written.
[[noreturn]] void StopOnBreak() {
  platform::DropTypeAhead();
  platform::ClearBreak();
  // PutAll rather than WriteText, whose break test could lead back into this function.
  PutAll("^C\r\n");
  ExitProgram(255);
}

void CheckBreak() {
  if (platform::BreakPending()) StopOnBreak();
}

void Echo(std::uint8_t Ch) {
  Put(Ch);
  CheckBreak();
}

void EraseOne() {
  PutAll("\b \b");
  CheckBreak();
}

// Reads one edited line into LineBuffer and returns its length.
int ReadEditedLine() {
  int Pos = 0;
  int Held = LastLineLength;  // characters that Ctrl-D and Ctrl-F can bring back
  for (;;) {
    std::uint8_t Ch = GetKey();
    switch (Ch) {
      case 0:  // an extended key: its scan code follows and is ignored too
        GetKey();
        break;
      case Bs:
      case CtrlS:
        if (Pos > 0) {
          --Pos;
          EraseOne();
        }
        break;
      case Esc:
      case CtrlA:
        while (Pos > 0) {
          --Pos;
          EraseOne();
        }
        break;
      case CtrlD:  // one character of the last line back
        if (Pos < Held) Echo(LineBuffer[Pos++]);
        break;
      case CtrlF:  // the rest of the last line back
        while (Pos < Held) Echo(LineBuffer[Pos++]);
        break;
      case Cr:  // Enter
        // Pos is at most LineMaxChars (126), so CR and LF land at 127 at the latest, the buffer's
        // last index.
        LineBuffer[Pos] = Cr;
        LineBuffer[Pos + 1] = Lf;
        LastLineLength = Pos;
        EndLine();
        return Pos;
      default:
        if (Ch >= 32 && Pos < LineMaxChars) {
          LineBuffer[Pos++] = Ch;
          // Erasing lowers only Pos, so characters typed and then erased can be recalled too.
          // After a last line of HELLO, typing J and then Ctrl-F gives JELLO: Pos is 1, Held is 5,
          // and indexes 1 to 4 are echoed.
          if (Pos > Held) Held = Pos;
          Echo(Ch);
        }
        break;
    }
  }
}

}  // namespace

bool ConsoleOpen() {
  return Opened;
}

// Opened is not touched, but TextAttr is, so a call after OpenConsole would lose the colours
// picked up there.
void ResetConsole() {
  TextAttr = 0;
  std::memset(LineBuffer, 0, sizeof LineBuffer);
  LastLineLength = 0;
}

void OpenConsole() {
  if (!platform::StartHost()) std::exit(platform::NotATerminalExit);
  Opened = true;
  // Carries on in the colours of the cell under the cursor; the mask drops its blink bit.
  TextAttr = platform::CellAttr(platform::CursorX, platform::CursorY) & 0x7F;
}

void ClearScreen() {
  platform::FillScreen(' ', TextAttr);
  platform::SetCursorPosition(0, 0);
  CheckBreak();
}

void MoveCursor(int Col, int Row) {
  platform::SetCursorPosition(Col - 1, Row - 1);
}

void SetForeground(int Color) {
  std::uint8_t Fg = static_cast<std::uint8_t>(Color) & 0x0F;
  std::uint8_t Blink = (Color & 0xF0) ? 0x80 : 0;
  // Only the background bits survive: with TextAttr 0x17, colour 20 gives foreground 4 plus blink,
  // so 0x94.
  TextAttr = static_cast<std::uint8_t>((TextAttr & 0x70) | Fg | Blink);
}

void SetBackground(int Color) {
  TextAttr = static_cast<std::uint8_t>((TextAttr & 0x8F) | ((Color & 0x07) << 4));
}

void WriteText(std::string_view Text) {
  PutAll(Text);
  CheckBreak();
}

void EndLine() {
  WriteText("\r\n");
}

void WriteUnchecked(std::string_view Text) {
  PutAll(Text);
}

void ReadLine(TextRef Field) {
  int Len = ReadEditedLine();
  // SetText cuts the line to the field's capacity, while LineBuffer keeps all of it for recall.
  SetText(Field, std::string_view(reinterpret_cast<const char*>(LineBuffer),
                                  static_cast<std::size_t>(Len)));
}

void ReadLine() {
  ReadEditedLine();
}

std::uint8_t GetKey() {
  std::uint8_t Code = 0;
  switch (platform::ReadKeyCode(Code)) {
    case platform::KeyWait::Key:
      break;
    case platform::KeyWait::Break:
      StopOnBreak();
    case platform::KeyWait::Lost:
      ExitProgram(255);
  }
  // A break that became pending while a key was being delivered ends the program here, and the key
  // is dropped.
  CheckBreak();
  return Code;
}

void StopIfAsked() {
  // The break goes first, so when both are pending "^C" is still written.
  CheckBreak();
  if (platform::LostPending()) ExitProgram(255);
}

std::uint8_t LetterToUpper(std::uint8_t Ch) {
  return (Ch >= 'a' && Ch <= 'z') ? static_cast<std::uint8_t>(Ch - 'a' + 'A') : Ch;
}

void Tone(int Hz) {
  if (Hz > 18) platform::Tone(static_cast<unsigned>(Hz));
}

void ToneOff() {
  platform::ToneOff();
}

void WaitMs(int Ms) {
  // Without the test, a negative wait would turn into a huge unsigned one.
  if (Ms > 0) platform::WaitMs(static_cast<unsigned>(Ms));
}

void SetCursorLines(std::uint8_t Start, std::uint8_t End) {
  platform::SetCursorLines(Start, End);
}

int WhereCol() {
  return platform::CursorX + 1;
}
int WhereRow() {
  return platform::CursorY + 1;
}

}  // namespace console
