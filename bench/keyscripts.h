// The keys the benchmarks send: nlkapp's example session, the input box
// session of the other programs, and the typing blocks of the per-key costs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

enum class Role : std::uint8_t {
  Other,
  LineChar,      // a character typed at line input
  FieldChar,     // a character typed into the field editor
  BoxChar,       // a character typed into another program's input box
  ToQuestions1,  // the key that brings up the first questionnaire screen
  ToQuestions2,  // ... the second
  ToClosing,     // ... the closing screen
};

struct Script {
  std::vector<std::string> Keys;  // the bytes of one key each
  std::vector<Role> Roles;
};

void Add(Script& S, std::string_view Keys, Role R);
// The text, one key per character, then Enter.
void AddLine(Script& S, std::string_view Text);
// The first step with that role; -1 none.
int StepOf(const Script& S, Role R);

// The example application, as a sysop types it: 254 keys.
Script ExampleSession();
// 72 characters typed into an input box, then Enter.
Script BoxSession();

// From the start to nlkapp's first line question (the sysop's full name).
Script ToLineQuestion();
// From the start to nlkapp's field editor (the description), every answer
// before it left empty.
Script ToFieldEditor();

// What the terminal sends for Backspace (xterm's erase character).
constexpr std::string_view BackspaceKey = "\x7f";
constexpr std::string_view CtrlC = "\x03";
constexpr int BlockKeys = 100;
// Blocks of 50 letters then 50 Backspaces: the text never outgrows the
// field, and every key changes what is on the screen.
void AddTypingBlocks(Script& S, int Blocks, Role R);

}  // namespace bench
