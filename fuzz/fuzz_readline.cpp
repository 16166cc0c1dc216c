// Any keys at line input: the stored text stays within its capacity and the
// echo stays on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/console.h"
#include "platform/scripted.h"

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
  for (std::size_t I = 3; I < Size; ++I) {
    if (Data[I] == 0 && I + 1 < Size) {
      platform::scripted::PushExtended(Data[++I]);
    } else {
      platform::scripted::PushKey(Data[I]);
    }
  }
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
