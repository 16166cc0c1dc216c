// Telephone numbers shown on the closing screen, fixed when the program is
// built. Each is "(NNN) NNN-NNNN": the screen's columns are laid out for 14
// characters.
#pragma once
#include <string_view>

namespace app {

inline constexpr std::string_view DialUpNumber1 = "(555) 555-0101";   // HST/V32bis/V42bis
inline constexpr std::string_view DialUpNumber2 = "(555) 555-0102";   // Telebit TrailBlazer
inline constexpr std::string_view DialUpNumber3 = "(555) 555-0103";   // V32bis/V32 hunting
inline constexpr std::string_view DialUpNumber4 = "(555) 555-0104";   // HST/V42bis hunting
inline constexpr std::string_view VoiceNumber1 = "(555) 555-0110";    // voice, collect
inline constexpr std::string_view VoiceNumber2 = "(555) 555-0111";    // voice, collect
inline constexpr std::string_view LateCallNumber = "(555) 555-0119";  // late calls, not collect

namespace settings_detail {
constexpr bool IsPhoneNumber(std::string_view N) {
  if (N.size() != 14) return false;
  for (std::size_t I = 0; I < N.size(); ++I) {
    char C = N[I];
    bool Ok = I == 0   ? C == '('
              : I == 4 ? C == ')'
              : I == 5 ? C == ' '
              : I == 9 ? C == '-'
                       : C >= '0' && C <= '9';
    if (!Ok) return false;
  }
  return true;
}
}  // namespace settings_detail

static_assert(settings_detail::IsPhoneNumber(DialUpNumber1));
static_assert(settings_detail::IsPhoneNumber(DialUpNumber2));
static_assert(settings_detail::IsPhoneNumber(DialUpNumber3));
static_assert(settings_detail::IsPhoneNumber(DialUpNumber4));
static_assert(settings_detail::IsPhoneNumber(VoiceNumber1));
static_assert(settings_detail::IsPhoneNumber(VoiceNumber2));
static_assert(settings_detail::IsPhoneNumber(LateCallNumber));

}  // namespace app
