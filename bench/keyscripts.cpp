/*
 * Builds key scripts as two parallel lists, the bytes of a key and its role at the same index. Add
 * appends to both lists, and the session builders chain it and AddLine in the order the screens
 * ask. StepOf then finds a marked key by its role, so the order of calls is the order of the keys.
 */
#include "bench/keyscripts.h"

namespace bench {

namespace {

constexpr std::string_view Description =
    "A friendly board for programmers and readers of science fiction.";
constexpr std::string_view BoxText =
    "A friendly board for programmers and readers of science fiction. Welcome";
static_assert(BoxText.size() == 72);

constexpr std::string_view BlockLetters = "abcdefghijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXY";
static_assert(BlockLetters.size() * 2 == BlockKeys);

}  // namespace

void Add(Script& S, std::string_view Keys, Role R) {
  for (char C : Keys) {
    // One string of length 1 per character; both pushes must stay paired, or StepOf's index would
    // point at the wrong key.
    S.Keys.emplace_back(1, C);
    S.Roles.push_back(R);
  }
}

void AddLine(Script& S, std::string_view Text) {
  Add(S, Text, Role::LineChar);
  Add(S, "\r", Role::Other);
}

// In ToFieldEditor's script, ToQuestions2 gives 21: 2 opening keys, 10 Enters and 9 modem answers
// come first.
int StepOf(const Script& S, Role R) {
  for (std::size_t I = 0; I < S.Roles.size(); ++I) {
    if (S.Roles[I] == R) return static_cast<int>(I);
  }
  return -1;
}

Script ExampleSession() {
  Script S;
  Add(S, "\r", Role::ToQuestions1);  // any key at the title screen
  Add(S, "N", Role::Other);
  for (std::string_view T : {"Pat Example", "The Example Board", "Sam Sample", "123 Any Street",
                             "Sampletown", "Anystate", "A1B 2C3", "555-0134", "555-0187", ""}) {
    AddLine(S, T);
  }
  Add(S, "YYYYNNNNN", Role::Other);  // the nine modems
  Add(S, "\r", Role::ToQuestions2);  // "Press Enter To Continue..."
  AddLine(S, "2");
  AddLine(S, "Example BBS 1.0");
  Add(S, "Y", Role::Other);
  AddLine(S, "Example Mail Door");
  AddLine(S, "18");
  AddLine(S, "None");
  Add(S, "N", Role::Other);
  AddLine(S, "Any nearby hub");
  Add(S, Description, Role::FieldChar);
  Add(S, "\r", Role::Other);
  AddLine(S, "03-15-1994");
  Add(S, "\r", Role::ToClosing);  // "Press Enter"
  Add(S, "\r", Role::Other);      // the closing screen
  return S;
}

Script BoxSession() {
  Script S;
  Add(S, BoxText, Role::BoxChar);
  Add(S, "\r", Role::Other);
  return S;
}

Script ToLineQuestion() {
  Script S;
  Add(S, "\r", Role::ToQuestions1);
  Add(S, "N", Role::Other);
  return S;
}

// Must follow ExampleSession's order of questions up to the description: a question added there
// needs its answer here too. An empty AddLine is a lone Enter.
Script ToFieldEditor() {
  Script S = ToLineQuestion();
  for (int I = 0; I < 10; ++I) AddLine(S, "");
  Add(S, "YYYYNNNNN", Role::Other);
  Add(S, "\r", Role::ToQuestions2);
  AddLine(S, "");
  AddLine(S, "");
  Add(S, "Y", Role::Other);
  for (int I = 0; I < 3; ++I) AddLine(S, "");
  Add(S, "N", Role::Other);
  AddLine(S, "");
  return S;
}

void AddTypingBlocks(Script& S, int Blocks, Role R) {
  for (int B = 0; B < Blocks; ++B) {
    Add(S, BlockLetters, R);
    // One Backspace per letter, so a block ends with the text it began with.
    for (std::size_t I = 0; I < BlockLetters.size(); ++I) {
      S.Keys.emplace_back(BackspaceKey);
      S.Roles.push_back(R);
    }
  }
}

}  // namespace bench
