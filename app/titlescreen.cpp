#include "app/titlescreen.h"

#include <array>
#include <cstddef>

#include "console/colours.h"
#include "console/console.h"
#include "console/errorstop.h"

namespace app {

namespace {

// Starts at column 50 and must end before column 80, so row 23 never wraps.
constexpr std::string_view Credit = "Written by the Northlink Staff";
static_assert(Credit.size() <= 30);

using console::Blue;
using console::LightBlue;
using console::LightCyan;
using console::LightRed;
using console::White;
using console::Yellow;

// The logo is drawn as a picture: '#' full block, '^' upper half block,
// '_' lower half block, blank for blank. Blocks() turns it into the code
// page 437 bytes that are written.
template <std::size_t N>
constexpr std::array<char, N - 1> Blocks(const char (&Picture)[N]) {
  std::array<char, N - 1> Out{};
  for (std::size_t I = 0; I + 1 < N; ++I) {
    switch (Picture[I]) {
      case '#':
        Out[I] = static_cast<char>(219);
        break;
      case '_':
        Out[I] = static_cast<char>(220);
        break;
      case '^':
        Out[I] = static_cast<char>(223);
        break;
      default:
        Out[I] = ' ';
        break;
    }
  }
  return Out;
}

template <std::size_t N>
constexpr std::string_view View(const std::array<char, N>& Row) {
  return {Row.data(), N};
}

// Top row: a rule broken by the short name and ended by the trade mark.
constexpr auto LogoTopLeft = Blocks("              ^^^^^^^^^^^^^   ");
constexpr auto LogoTopRight = Blocks(" ^^^^^^^^^^^^^^^^^^^^^^^^^^^^");
// NORTHLINK, then an arrow pointing north that rises out of the base line.
constexpr auto Logo4 = Blocks("              #_  # _^^_ #^^_ ^^#^^ #  # #    ^#^ #_  # # _^");
constexpr auto Logo5 =
    Blocks("              ##_ # #  # #__^   #   #  # #     #  ##_ # #_^   _##_ ");
constexpr auto Logo6 =
    Blocks("              # # # #  # # ^_   #   #^^# #     #  # # # ##   ^^##^^");
constexpr auto Logo7 =
    Blocks("              # ^## #  # #  #   #   #  # #     #  # ^## #^_    ##  ");
constexpr auto Logo8 =
    Blocks("              #  ^# ^__^ #  #   #   #  # #___ _#_ #  ^# # ^_   ##  ");
constexpr auto Logo9 =
    Blocks("              _________________________________________________##__");

static_assert(LogoTopLeft.size() == 30 && LogoTopRight.size() == 29);
static_assert(Logo4.size() == 60);
static_assert(Logo5.size() == 67 && Logo6.size() == 67 && Logo7.size() == 67);
static_assert(Logo8.size() == 67 && Logo9.size() == 67);

constexpr std::string_view LogoBody[] = {View(Logo4), View(Logo5), View(Logo6),
                                         View(Logo7), View(Logo8), View(Logo9)};

// Middle dot (250) and horizontal lines (196) around the network's full name.
constexpr std::string_view OrnamentLeft = "               \xFA \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 ";
constexpr std::string_view OrnamentRight = " \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 \xFA";
static_assert(OrnamentLeft.size() == 26 && OrnamentRight.size() == 11);

constexpr std::string_view Title = "                        Application Generator";
constexpr std::string_view CreditIndent =
    "                                                 ";  // to column 50
static_assert(CreditIndent.size() == 49);

void Write(std::string_view Text) {
  console::WriteText(Text);
  console::CheckIo();
}

void EndLines(int Count) {
  for (int I = 0; I < Count; ++I) {
    console::EndLine();
    console::CheckIo();
  }
}

}  // namespace

const std::string_view AuthorCredit = Credit;

void ShowTitleScreen() {
  console::SetBackground(Blue);
  console::ClearScreen();
  console::MoveCursor(1, 3);

  console::SetForeground(LightCyan);
  Write(View(LogoTopLeft));
  console::SetForeground(LightRed);
  Write(" NLK");
  console::SetForeground(LightCyan);
  Write(View(LogoTopRight));
  console::SetForeground(LightRed);
  Write("(tm)");
  EndLines(1);

  console::SetForeground(LightCyan);
  for (std::string_view Row : LogoBody) {
    Write(Row);
    EndLines(1);
  }
  EndLines(1);

  console::SetForeground(LightBlue);
  Write(OrnamentLeft);
  console::SetForeground(White);
  Write("Northlink Information Service");
  console::SetForeground(LightBlue);
  Write(OrnamentRight);
  EndLines(3);

  console::SetForeground(Yellow);
  Write(Title);
  Write(" ");
  Write(CopyrightNotice);
  EndLines(9);

  console::SetForeground(LightCyan);
  Write(CreditIndent);
  Write(AuthorCredit);
  EndLines(1);

  console::MoveCursor(1, 25);
  console::SetForeground(White);
  Write("Hit Enter To Continue.....");
  console::GetKey();
}

}  // namespace app
