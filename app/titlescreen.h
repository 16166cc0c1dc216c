// The title screen: logo, the network's name, the program's title, one key.
#pragma once
#include <string_view>

namespace app {

inline constexpr std::string_view CopyrightNotice = "(c) 1994";
extern const std::string_view AuthorCredit;

void ShowTitleScreen();

}  // namespace app
