#include "platform/video.h"

namespace platform {

std::uint8_t VideoMemory[VideoBytes];
int CursorX;
int CursorY;
std::uint8_t CursorStartLine;
std::uint8_t CursorEndLine;

void ResetVideo() {
  for (int I = 0; I < VideoBytes; I += 2) {
    VideoMemory[I] = ' ';
    VideoMemory[I + 1] = PowerOnAttribute;
  }
  CursorX = 0;
  CursorY = 0;
  CursorStartLine = 13;
  CursorEndLine = 14;
}

void SetCursorPosition(int X, int Y) {
  if (X < 0 || X >= ScreenCols || Y < 0 || Y >= ScreenRows) return;
  CursorX = X;
  CursorY = Y;
}

void SetCursorLines(std::uint8_t Start, std::uint8_t End) {
  CursorStartLine = Start;
  CursorEndLine = End;
}

}  // namespace platform
