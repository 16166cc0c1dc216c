// The PC keyboard's scan codes, as the BIOS hands them out after a 0: the one
// place these numbers are written.
#pragma once
#include <cstdint>

namespace platform::scan {

inline constexpr std::uint8_t ShiftTab = 15;

// F1-F10 and their Shift, Ctrl and Alt forms: each block of ten runs in order.
inline constexpr std::uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65,
                              F8 = 66, F9 = 67, F10 = 68;
inline constexpr std::uint8_t ShiftF1 = 84, ShiftF2 = 85, ShiftF3 = 86, ShiftF4 = 87, ShiftF5 = 88,
                              ShiftF6 = 89, ShiftF7 = 90, ShiftF8 = 91, ShiftF9 = 92, ShiftF10 = 93;
inline constexpr std::uint8_t CtrlF1 = 94, CtrlF2 = 95, CtrlF3 = 96, CtrlF4 = 97, CtrlF5 = 98,
                              CtrlF6 = 99, CtrlF7 = 100, CtrlF8 = 101, CtrlF9 = 102, CtrlF10 = 103;
inline constexpr std::uint8_t AltF1 = 104, AltF2 = 105, AltF3 = 106, AltF4 = 107, AltF5 = 108,
                              AltF6 = 109, AltF7 = 110, AltF8 = 111, AltF9 = 112, AltF10 = 113;

// The grey keys.
inline constexpr std::uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
                              Down = 80, PgDn = 81, Ins = 82, Del = 83;

inline constexpr std::uint8_t CtrlLeft = 115, CtrlRight = 116, CtrlEnd = 117, CtrlPgDn = 118,
                              CtrlHome = 119;

inline constexpr std::uint8_t CtrlPgUp = 132;

// The enhanced keyboard's keys.
inline constexpr std::uint8_t F11 = 133, F12 = 134, ShiftF11 = 135, ShiftF12 = 136, CtrlF11 = 137,
                              CtrlF12 = 138, AltF11 = 139, AltF12 = 140;
inline constexpr std::uint8_t CtrlUp = 141, CtrlDown = 145, CtrlIns = 146, CtrlDel = 147;
inline constexpr std::uint8_t AltHome = 151, AltUp = 152, AltPgUp = 153, AltLeft = 155,
                              AltRight = 157, AltEnd = 159, AltDown = 160, AltPgDn = 161,
                              AltIns = 162, AltDel = 163;

}  // namespace platform::scan
