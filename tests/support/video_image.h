// The video memory and the cursor as the terminal host hands them to the
// renderer: one whole frame's image.
#pragma once
#include <cstring>

#include "platform/render.h"
#include "platform/video.h"

namespace testsupport {

inline platform::ScreenImage VideoImage() {
  platform::ScreenImage Img;
  std::memcpy(Img.Cells, platform::VideoMemory, platform::VideoBytes);
  Img.CursorX = platform::CursorX;
  Img.CursorY = platform::CursorY;
  Img.CursorStartLine = platform::CursorStartLine;
  Img.CursorEndLine = platform::CursorEndLine;
  return Img;
}

}  // namespace testsupport
