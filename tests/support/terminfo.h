// Terminal types in the tests: a name no terminfo database has, for the
// case of no entry, and a check that a real entry is on this machine before
// a test counts on what it says (other packages add or replace entries).
#pragma once
#include <cstdlib>
#include <string>

namespace testsupport {

// No terminfo entry anywhere has this name.
inline const char* const NoSuchTerminal = "nlk-no-such-terminal";

// Whether this machine's terminfo has an entry for Name, as infocmp finds it.
inline bool HasTerminfoEntry(const std::string& Name) {
  std::string Quoted = "'";
  for (char C : Name) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  Quoted += "'";
  return std::system(("infocmp -- " + Quoted + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace testsupport
