/*
 * Prices a screen in bytes without producing any output: a walk over the rows adds the cost of
 * cursor moves, colour changes and glyphs to that of one clear. Both public totals share the walk
 * and differ only in what a gap inside a row costs. The last non-blank cell serves as the pen, so
 * a look carries over blanks and row ends free of charge.
 */
#include "bench/screenfloor.h"

#include <algorithm>

namespace bench {

namespace {

using termmodel::DefaultColour;
using termmodel::ModelCell;
using termmodel::ModelScreen;
using termmodel::RgbTag;

bool IsBlankCell(const ModelCell& C) {
  return C.Ch == U' ';
}

bool SameLook(const ModelCell& A, const ModelCell& B) {
  return A.TermFg == B.TermFg && A.TermBg == B.TermBg && A.Bold == B.Bold && A.Blink == B.Blink &&
         A.Reverse == B.Reverse;
}

std::size_t Digits(int N) {
  std::size_t D = 1;
  for (; N >= 10; N /= 10) ++D;
  return D;
}

// An RGB colour of 255, 0, 10 takes 13 bytes: 5 for "38;2;", then 3 + 1 + 1 + 1 + 2 for the
// numbers and their separators.
std::size_t ColourParamBytes(int Colour, bool Fore) {
  if (Colour == DefaultColour) return 2;  // 39, 49
  if (Colour & RgbTag) {
    return 5 + Digits(Colour >> 16 & 0xFF) + 1 + Digits(Colour >> 8 & 0xFF) + 1 +
           Digits(Colour & 0xFF);
  }
  if (Colour < 8) return 2;
  if (Colour < 16) return Fore ? 2 : 3;  // 9N, 10N
  return 5 + Digits(Colour);             // 38;5;N
}

void AddParam(std::size_t& Bytes, std::size_t& Params, std::size_t Len) {
  Bytes += Len;
  ++Params;
}

std::size_t Floor(const ModelScreen& S, bool CheapGaps) {
  std::size_t Total = 4;  // ESC [ 2 J
  const ModelCell* Pen = nullptr;
  for (int Y = 0; Y < S.Rows; ++Y) {
    int RunEnd = -1;  // just past the last non-blank cell of this row so far
    for (int X = 0; X < S.Cols; ++X) {
      const ModelCell& C = termmodel::ScreenCell(S, X, Y);
      if (IsBlankCell(C)) continue;
      if (X == 0 || IsBlankCell(termmodel::ScreenCell(S, X - 1, Y))) {
        std::size_t Move = CupBytes(X, Y);
        // RunEnd is -1 until the row has had a run, so the first run on a row is always priced as
        // a CUP.
        if (CheapGaps && RunEnd >= 0) {
          std::size_t Gap = static_cast<std::size_t>(X - RunEnd);
          Move = std::min({Move, CufBytes(X - RunEnd), Gap});
        }
        Total += Move;
      }
      RunEnd = X + 1;
      // With no pen yet, even a plain first cell pays for an SGR, the 3 bytes of ESC [ m.
      if (Pen == nullptr || !SameLook(*Pen, C)) Total += SgrBytes(Pen, C);
      Total += Utf8Bytes(C.Ch);
      Pen = &C;
    }
  }
  return Total;
}

}  // namespace

// Parameters left out default to 1, so the home position costs 3 bytes and column 0 needs the row
// alone.
std::size_t CupBytes(int X, int Y) {
  std::size_t Bytes = 3;  // ESC [ ... H
  if (X > 0 || Y > 0) Bytes += Digits(Y + 1);
  if (X > 0) Bytes += 1 + Digits(X + 1);
  return Bytes;
}

std::size_t CufBytes(int N) {
  return N == 1 ? 3 : 3 + Digits(N);
}

std::size_t Utf8Bytes(char32_t Ch) {
  return Ch < 0x80 ? 1 : Ch < 0x800 ? 2 : Ch < 0x10000 ? 3 : 4;
}

// A null From counts the renditions as off and leaves default colours out.
std::size_t SgrBytes(const ModelCell* From, const ModelCell& To) {
  // Each rendition on or off: 1 / 22, 5 / 25, 7 / 27.
  const bool Was[] = {From != nullptr && From->Bold, From != nullptr && From->Blink,
                      From != nullptr && From->Reverse};
  const bool Is[] = {To.Bold, To.Blink, To.Reverse};
  std::size_t Bytes = 3;  // ESC [ ... m
  std::size_t Params = 0;
  if (From == nullptr || From->TermFg != To.TermFg) {
    if (From != nullptr || To.TermFg != DefaultColour)
      AddParam(Bytes, Params, ColourParamBytes(To.TermFg, true));
  }
  if (From == nullptr || From->TermBg != To.TermBg) {
    if (From != nullptr || To.TermBg != DefaultColour)
      AddParam(Bytes, Params, ColourParamBytes(To.TermBg, false));
  }
  for (int I = 0; I < 3; ++I) {
    if (Was[I] != Is[I]) AddParam(Bytes, Params, Is[I] ? 1 : 2);
  }
  if (Params > 1) Bytes += Params - 1;
  return Bytes;
}

std::size_t FloorBytes(const ModelScreen& S) {
  return Floor(S, false);
}

std::size_t TightFloorBytes(const ModelScreen& S) {
  return Floor(S, true);
}

}  // namespace bench
