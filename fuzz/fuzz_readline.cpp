// Any keys at line input: the stored text stays within its capacity and the
// echo stays on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/console.h"
#include "tests/support/scripted.h"

namespace {
console::BoundedText<255> Field;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 3) return 0;
  platform::scripted::Start();
  console::ResetConsole();
  console::OpenConsole();
  console::MoveCursor(1 + Data[0] % 80, 1 + Data[1] % 25);
  int Capacity = 1 + Data[2] % 255;
  platform::scripted::PushCodeStream(Data + 3, Size - 3);
  platform::scripted::SetFallbackKeys("\r");
  // Several lines in a row, so the kept buffer and the recall keys are exercised.
  while (platform::scripted::KeysLeft() > 0) {
    console::TextRef R{Field.Chars, &Field.Length, Capacity};
    console::ReadLine(R);
    if (Field.Length > Capacity) std::abort();
    if (console::WhereCol() < 1 || console::WhereCol() > 80 || console::WhereRow() < 1 ||
        console::WhereRow() > 25)
      std::abort();
  }
  return 0;
}
