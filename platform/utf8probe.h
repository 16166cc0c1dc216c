// Whether the terminal decodes UTF-8, asked once at start where the locale's
// character set is not UTF-8: the usual remote login leaves LANG unset on the
// server while the terminal itself (PuTTY, any modern one) is UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A two-byte UTF-8 character (U+00E9) at the start of row 2, then a request
// for the cursor's place: a UTF-8 terminal reports column 2, an 8-bit one
// column 3. Row 2, because xterm sends Shift+F3 as the report of row 1
// column 2: a report that comes too late to be waited for must look like no
// key. The first frame clears the screen after it.
inline constexpr char Utf8Question[] = "\x1b[2H\xC3\xA9\x1b[6n";
// What the question wrote, erased.
inline constexpr char Utf8QuestionErase[] = "\r\x1b[K";

// How long the answer is waited for. Every VT100-class terminal answers at
// once, but over ssh the answer takes a round trip, and a slow or loaded
// link takes hundreds of milliseconds: one and a half seconds leaves room
// for it and costs a start only where no answer ever comes.
inline constexpr int Utf8ReplyTimeoutMs = 1500;

// Whether the question is needed: not where the locale's set is UTF-8, and
// not on the Linux console, whose set is the locale's (or UTF-8 by its
// keyboard, below).
bool NeedUtf8Question(bool LocaleUtf8, bool LinuxConsole);

// Whether the Linux console is taken as UTF-8 where the locale's set is not:
// only where the locale names no set at all (the C or POSIX locale, plain
// ASCII: Codeset as nl_langinfo gives it), and its keyboard says it sends
// UTF-8 (KeyboardMode, what KDGKBMODE gave: K_UNICODE; -1 where that failed,
// off the console). A locale's 8-bit set is what the console was set up for.
bool ConsoleTakenAsUtf8(const char* Codeset, int KeyboardMode);

enum class Utf8Answer : std::uint8_t { Waiting, Utf8, Other };

// Picks the cursor report out of what the terminal sends; keys typed before
// it are kept, in order, to be decoded once the answer has set the character
// set.
struct Utf8ReplyReader {
  std::string Held;   // a report begun
  std::string Typed;  // everything else that came
};

void ResetUtf8Reply(Utf8ReplyReader& R);
// Feeds bytes read. Returns the answer once the report has come (the bytes
// after it go to Typed as well); Waiting until then.
Utf8Answer ReadUtf8Reply(Utf8ReplyReader& R, const std::uint8_t* Bytes, std::size_t Count);
// No report came in time: a report begun is typed bytes after all.
void GiveUpUtf8Reply(Utf8ReplyReader& R);

}  // namespace platform
