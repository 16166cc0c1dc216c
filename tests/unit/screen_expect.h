// Whole-screen checks for the program's own screens: a table of the texts the
// rows hold, compared cell by cell, every other cell blank on blue.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/sequence.h"
#include "console/console.h"
#include "tests/support/scripted.h"

namespace screen_expect {

// In a span's text: a cell that holds a blank or one of the block characters
// 219, 220 and 223, for artwork whose drawing is free.
inline constexpr char AnyBlock = '\x01';

struct Span {
  int Row;
  int Col;
  std::string Text;
  std::uint8_t Attr;
};

inline constexpr std::uint8_t BlueBackground = 0x10;

// The program as it starts, on the scripted host.
inline void StartProgram() {
  platform::scripted::Start();
  app::ZeroProgramState();
  console::OpenConsole();
}

inline bool IsBlockOrBlank(std::uint8_t Ch) {
  return Ch == ' ' || Ch == 219 || Ch == 220 || Ch == 223;
}

inline std::string Printable(std::uint8_t Ch) {
  if (Ch >= 32 && Ch < 127) return std::string(1, static_cast<char>(Ch));
  return "\\" + std::to_string(Ch);
}

// Compares the whole screen with Spans. Cells of a span must hold its text
// in its attribute; all others a blank on a blue background. RowShift: how
// many rows the screen has scrolled up since the spans were written.
inline void ExpectScreen(const std::vector<Span>& Spans, int RowShift = 0) {
  struct Cell {
    bool Named = false;
    char Ch = ' ';
    std::uint8_t Attr = 0;
  };
  Cell Want[25][80];
  for (const Span& S : Spans) {
    int Row = S.Row - RowShift;
    ASSERT_TRUE(Row >= 1 && Row <= 25) << "span on row " << S.Row;
    ASSERT_LE(S.Col - 1 + static_cast<int>(S.Text.size()), 80) << "span on row " << S.Row;
    for (std::size_t I = 0; I < S.Text.size(); ++I) {
      Cell& C = Want[Row - 1][S.Col - 1 + static_cast<int>(I)];
      C = {true, S.Text[I], S.Attr};
    }
  }
  for (int Row = 1; Row <= 25; ++Row) {
    std::string Faults;
    for (int Col = 1; Col <= 80; ++Col) {
      const Cell& W = Want[Row - 1][Col - 1];
      std::uint8_t Ch = platform::scripted::CharAt(Col, Row);
      std::uint8_t Attr = platform::scripted::AttrAt(Col, Row);
      bool Ok;
      if (!W.Named) {
        Ok = Ch == ' ' && (Attr & 0x70) == BlueBackground;
      } else if (W.Ch == AnyBlock) {
        Ok = IsBlockOrBlank(Ch) && Attr == W.Attr;
      } else {
        Ok = Ch == static_cast<std::uint8_t>(W.Ch) && Attr == W.Attr;
      }
      if (!Ok) {
        Faults += " col " + std::to_string(Col) + ": '" + Printable(Ch) + "'/" +
                  std::to_string(Attr) + " wanted " +
                  (W.Named ? "'" + Printable(static_cast<std::uint8_t>(W.Ch)) + "'/" +
                                 std::to_string(W.Attr)
                           : std::string("blank on blue")) +
                  ";";
      }
    }
    if (!Faults.empty())
      ADD_FAILURE() << "row " << Row << " \"" << platform::scripted::RowTrimmed(Row)
                    << "\":" << Faults.substr(0, 400);
  }
}

}  // namespace screen_expect
