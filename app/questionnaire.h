// The two screens of questions that fill the application record.
#pragma once
#include <cstdint>
#include <string_view>

#include "console/boundedtext.h"

namespace app {

// Both screens, in order; every field of the record is assigned on return.
void RunQuestionnaire();

// The first screen: application type, the sysop's details and the modems.
// Ends when the "Press Enter To Continue..." line is ended with Enter.
void AskFirstScreen();
// The second screen: software, mail, status, the description, node identity
// and date. Expects the first screen's colours still in force.
void AskSecondScreen();

// A text question: Prompt in yellow at the cursor, then a line typed in white
// into Field (cut to its capacity).
void AskText(std::string_view Prompt, console::TextRef Field);

// A key question: Prompt in yellow at column 1 of Row, written again after
// every key that is neither First nor Second (upper-case letters; the keys
// are taken in either case). Returns the accepted letter in upper case.
std::uint8_t AskKey(int Row, std::string_view Prompt, std::uint8_t First, std::uint8_t Second);

}  // namespace app
