// The host that tests and fuzz targets link in place of the terminal: keys
// come from a script, and the screen, cursor and speaker are inspected in
// memory, so every stage of the program runs without a terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::scripted {

// Power-on screen, empty script and logs, break flag cleared. StartHost does
// this too when a test has not.
void Start();

void PushKey(std::uint8_t Code);
void PushKeys(std::string_view Codes);  // each byte one plain key
void PushExtended(std::uint8_t ScanCode);
// Codes as GetKey hands them out: a 0 and the byte after it are one extended key.
void PushCodeStream(const std::uint8_t* Codes, std::size_t Count);
void PushBreak();  // Ctrl-C at this point of the script
void PushLost();   // the terminal goes away at this point of the script

// Keys handed out, round and round, once the script is used up. Empty (the
// default): the terminal is lost then.
void SetFallbackKeys(std::string_view Codes);

std::size_t KeysLeft();

// At shut-down, write the 25 rows (trailing blanks cut) to standard error, so
// that a test of a process that ended can still read its screen.
void SetDumpAtExit(bool On);

struct SpeakerEvent {
  enum Kind : std::uint8_t { ToneOn, ToneOff, Wait } What;
  unsigned Value;  // Hz for ToneOn, ms for Wait
  bool operator==(const SpeakerEvent&) const = default;
};
const std::vector<SpeakerEvent>& SpeakerLog();
void ClearSpeakerLog();

// The cursor as it stood each time a key was waited for.
struct KeyWaitView {
  int X, Y;
  std::uint8_t StartLine, EndLine;
};
const std::vector<KeyWaitView>& KeyWaits();
// Called at every key wait, before the key is handed out (null: none), to
// look at the screen as the user would see it then.
void SetKeyWaitHook(void (*Hook)());

// Row 1-25 as 80 code page 437 bytes.
std::string RowText(int Row);
// Same, with trailing blanks cut.
std::string RowTrimmed(int Row);
std::uint8_t CharAt(int Col, int Row);  // 1-based
std::uint8_t AttrAt(int Col, int Row);  // 1-based

}  // namespace platform::scripted
