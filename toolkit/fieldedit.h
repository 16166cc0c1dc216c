// The one-line field editor: insert and overwrite, a fill character, cursor
// keys, and a window that follows the cursor when the text is wider than the field.
#pragma once
#include <cstdint>

#include "console/boundedtext.h"

namespace toolkit {

// The state of the edit in progress, or of the last one after EditField has
// returned: cursor position in the text, the text's position shown in the
// field's first cell (both from 1), the typing mode, and the field's limits
// after clamping.
struct FieldEditState {
  int Pos;
  int First;
  bool InsertMode;
  int Width;
  int MaxLen;
};
extern FieldEditState FieldState;

// Edits Text in a field of Width cells at Col, Row, for at most MaxLen
// characters. Mode 'N' accepts only numbers. Returns with EditCommand holding
// the key that ended the edit (CmdEnter, CmdTab, CmdLeft or CmdRight).
void EditField(console::TextRef Text, std::int16_t Width, std::int16_t MaxLen, std::int16_t Col,
               std::int16_t Row, std::uint8_t Mode, std::uint16_t Fill);

}  // namespace toolkit
