// The fewest bytes that could draw a screen, read from the terminal model,
// against which the benchmark holds what the program sent.
#pragma once
#include <cstddef>

#include "tests/support/vterm_screen.h"

namespace bench {

// The fewest bytes that could draw this screen on a cleared terminal, counted
// as: the UTF-8 glyph of every non-blank cell, one cursor position (CUP) for
// each run of non-blank cells on a row, one SGR for each change of colour from
// one non-blank cell to the next along the rows, and one clear (ED 2).
std::size_t FloorBytes(const termmodel::ModelScreen& S);

// The same with each gap between two runs on a row crossed at its cheapest:
// a cursor position, a cursor-forward (CUF) or the blanks written out.
std::size_t TightFloorBytes(const termmodel::ModelScreen& S);

// Bytes of the parts of that floor, for a test or a report.
std::size_t CupBytes(int X, int Y);  // 0-based cell
std::size_t CufBytes(int N);
// From null: nothing known of the pen.
std::size_t SgrBytes(const termmodel::ModelCell* From, const termmodel::ModelCell& To);
std::size_t Utf8Bytes(char32_t Ch);

}  // namespace bench
