// The colour text console: screen with wrap and scroll, line input with its
// editing keys, unechoed key reads, speaker and wait, and Ctrl-Break.
#pragma once
#include <cstdint>
#include <string_view>

#include "console/boundedtext.h"

namespace console {

// Current colours: foreground bits 0-3, background bits 4-6, blink bit 7.
extern std::uint8_t TextAttr;

// Line input's buffer: 126 characters plus CR LF, kept between ReadLine calls.
inline constexpr int LineBufferSize = 128;
inline constexpr int LineMaxChars = LineBufferSize - 2;

// Takes over screen, keyboard and Ctrl-Break by starting the host linked in
// (a host already started is kept as it stands); exits with NotATerminalExit
// when it cannot start.
void OpenConsole();
// True once OpenConsole has taken over the screen.
bool ConsoleOpen();
// Console state as the program starts: no colours, an empty line buffer.
void ResetConsole();

void ClearScreen();
void MoveCursor(int Col, int Row);  // 1-based; ignored off the screen
void SetForeground(int Color);      // 0-15 steady, 16 and up blinking, modulo 16
void SetBackground(int Color);      // modulo 8
void WriteText(std::string_view Text);
void EndLine();
void ReadLine(TextRef Field);
void ReadLine();  // without a field: the line is dropped
std::uint8_t GetKey();
std::uint8_t LetterToUpper(std::uint8_t Ch);
void Tone(int Hz);  // 18 Hz or less is ignored
void ToneOff();
void WaitMs(int Ms);
void SetCursorLines(std::uint8_t Start, std::uint8_t End);

// Writes at the cursor without testing the break flag: for the exit path.
void WriteUnchecked(std::string_view Text);

// Ends the program as a key read would on a pending Ctrl-Break or request to
// end (exit code 255): for a wait that is not a key read.
void StopIfAsked();

// Cursor position, 1-based.
int WhereCol();
int WhereRow();

}  // namespace console
