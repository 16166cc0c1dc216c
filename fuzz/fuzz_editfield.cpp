// The field editor with any field the caller may give it and any keys: the
// text never exceeds MaxLen, the editor's own check of its window holds after
// every key, and nothing is written outside the text or the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/console.h"
#include "tests/support/scripted.h"
#include "toolkit/editkey.h"
#include "toolkit/fieldedit.h"

namespace {
console::BoundedText<255> Text;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 6) return 0;
  platform::scripted::Start();
  console::ResetConsole();
  console::OpenConsole();
  std::int16_t MaxLen = static_cast<std::int16_t>(1 + Data[0] % 255);
  std::int16_t Width = static_cast<std::int16_t>(1 + Data[1] % 80);
  std::int16_t Row = static_cast<std::int16_t>(1 + Data[2] % 25);
  std::int16_t Col = static_cast<std::int16_t>(1 + Data[3] % 80);
  // The field's cells stay on the screen.
  int Last = (Row - 1) * 80 + (Col - 1) + Width;
  if (Last > 2000) Width = static_cast<std::int16_t>(Width - (Last - 2000));
  if (Width < 1) return 0;
  std::uint8_t Mode = (Data[4] & 1) ? 'N' : 'T';
  std::uint16_t Fill = Data[5];
  platform::scripted::PushCodeStream(Data + 6, Size - 6);
  platform::scripted::SetFallbackKeys("\r");
  while (platform::scripted::KeysLeft() > 0) {
    toolkit::EditField(Text.Ref(), Width, MaxLen, Col, Row, Mode, Fill);
    if (Text.Length > MaxLen) std::abort();
    using namespace toolkit;
    if (EditCommand != CmdEnter && EditCommand != CmdTab && EditCommand != CmdLeft &&
        EditCommand != CmdRight)
      std::abort();
  }
  return 0;
}
