// Screen primitives: direct writes into the screen buffer, the beep, cursor
// shapes and the wrapping cursor placement of the field editor.
#include "toolkit/screen.h"

#include "console/console.h"
#include "platform/video.h"

namespace toolkit {

namespace {

// The three cursor shapes, by the letter SetCursorStyle takes.
struct CursorShape {
  std::uint8_t Letter;
  std::uint8_t Start;
  std::uint8_t End;
};

// Start line 20h sets bit 5, which hides the cursor.
constexpr CursorShape ShapeOff{'O', 0x20, 0x20};
constexpr CursorShape ShapeNormal{'S', 13, 14};
constexpr CursorShape ShapeBlock{'B', 0, 14};
constexpr CursorShape Shapes[] = {ShapeOff, ShapeNormal, ShapeBlock};

void SetShape(const CursorShape& Shape) {
  console::SetCursorLines(Shape.Start, Shape.End);
}

// The two pitches of a beep and how long each sounds.
constexpr int BeepHighHz = 800;
constexpr int BeepLowHz = 500;
constexpr int BeepHalfMs = 50;

}  // namespace

void WriteAt(std::uint8_t Col, std::uint8_t Row, std::string_view Text, std::uint8_t Fg,
             std::uint8_t Bg) {
  const auto Attr = static_cast<std::uint8_t>((Fg + 16 * Bg) % 256);
  // A column or row of 0 starts before the buffer and a long text may run
  // past its end: those characters are dropped, the rest still lands.
  platform::WriteCells((Row - 1) * platform::ScreenCols + (Col - 1), Text.data(),
                       static_cast<int>(Text.size()), Attr);
}

void Beep(std::int16_t Count) {
  for (int I = 0; I < Count; ++I) {
    console::Tone(BeepHighHz);
    console::WaitMs(BeepHalfMs);
    console::Tone(BeepLowHz);
    console::WaitMs(BeepHalfMs);
  }
  console::ToneOff();
}

void CursorOff() {
  SetShape(ShapeOff);
}
void CursorNormal() {
  SetShape(ShapeNormal);
}
void CursorBlock() {
  SetShape(ShapeBlock);
}

void SetCursorStyle(std::uint8_t Letter) {
  for (const CursorShape& Shape : Shapes) {
    if (Shape.Letter == Letter) {
      SetShape(Shape);
      return;
    }
  }
}

void GotoWrapped(std::int16_t Col, std::int16_t Row) {
  int C = Col;
  int R = Row;
  while (C - platform::ScreenCols > 0) {
    C -= platform::ScreenCols;
    ++R;
  }
  // Only the low bytes reach the cursor; MoveCursor ignores what is off the screen.
  console::MoveCursor(C & 0xFF, R & 0xFF);
}

}  // namespace toolkit
