// Screen primitives: text straight into the screen buffer, cursor shapes, the
// two-tone beep, and cursor placement that wraps past column 80.
#pragma once
#include <cstdint>
#include <string_view>

namespace toolkit {

// Writes Text from Col, Row (1-based) in Fg on Bg, straight into the screen
// buffer: the cursor and the console's colours stay. Past column 80 it goes on
// at the next row; what would fall past row 25 is dropped.
void WriteAt(std::uint8_t Col, std::uint8_t Row, std::string_view Text, std::uint8_t Fg,
             std::uint8_t Bg);

// 800 Hz then 500 Hz, 50 ms each, Count times; then the speaker is off.
void Beep(std::int16_t Count);

void CursorOff();
void CursorNormal();
void CursorBlock();
// "B" block, "S" underline, "O" off; anything else leaves the shape alone.
void SetCursorStyle(std::uint8_t Letter);

// Moves the cursor to a column that may run past 80, continuing on the next
// rows as WriteAt does. For the field editor.
void GotoWrapped(std::int16_t Col, std::int16_t Row);

}  // namespace toolkit
