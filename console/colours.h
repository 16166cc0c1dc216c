// The colour numbers of the PC text palette, as SetForeground, SetBackground
// and the toolkit's WriteAt take them: 0-7 the base colours, which are also
// the backgrounds, 8-15 their bright forms.
#pragma once

namespace console {

inline constexpr int Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
                     LightGrey = 7;
inline constexpr int DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11, LightRed = 12,
                     LightMagenta = 13, Yellow = 14, White = 15;

}  // namespace console
