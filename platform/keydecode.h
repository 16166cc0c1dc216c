// Turns the bytes a terminal sends into PC keys: plain codes, or extended keys
// with their PC scan codes. All known sequences live in one table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/charset.h"
#include "platform/keyboard.h"

namespace platform {

// How long an Esc waits for the rest of a sequence before it counts as Esc.
inline constexpr int EscTimeoutMs = 25;

// A terminal's string (OSC, DCS, APC, PM, SOS) longer than this is no reply
// worth holding: it is dropped whole, up to its end.
inline constexpr int StringCap = 4096;

// A key string from the terminal's terminfo entry, and the key it is.
struct TermKey {
  std::uint8_t Bytes[15];
  std::uint8_t Len;
  DecodedKey Key;
};
inline constexpr int MaxTermKeys = 48;
struct TermKeys {
  TermKey Keys[MaxTermKeys];
  int Count;
};

// The entry's key capabilities the decoder takes, by terminfo name, and the
// PC key each gives: a table of Count rows.
struct TermKeyName {
  const char* Cap;
  std::uint8_t Scan;
};
const TermKeyName* TermKeyNames(int& Count);

// Adds Bytes as Key. Only strings that begin with ESC and fit are kept: a
// single byte stays the character it is.
void AddTermKey(TermKeys& Keys, const char* Bytes, DecodedKey Key);

struct KeyDecoder {
  std::uint8_t Held[32];  // bytes of an unfinished sequence or multibyte character
  int HeldLen;
  std::uint8_t EraseChar;  // the terminal's VERASE, delivered as Backspace (8)
  const Charset* Set;      // the terminal's character set, what typed bytes mean
  bool Discarding;         // inside an over-long or broken sequence being dropped
  // A terminal's string (OSC, DCS, APC, PM, SOS) under way: its introducer
  // (0: none), whether an ESC came last, its length so far, and its body
  // while it fits, typed after all if the string never ends.
  std::uint8_t StringIntro;
  bool StringEsc;
  int StringLen;
  std::uint8_t StringBody[StringCap];
  bool AltPrefix;         // an ESC came before the ESC held (rxvt's Alt)
  const TermKeys* Extra;  // the terminal's own key strings; null: none
  // A character was typed that code page 437 has nothing near (€, a CJK
  // letter): dropped as a key that cannot be typed. The caller beeps and
  // clears it.
  bool Refused;
};

// Set must outlive the decoder's use. The decoder starts without the
// terminal's own key strings.
void ResetDecoder(KeyDecoder& D, std::uint8_t EraseChar, const Charset& Set);

// Keys (null: none) is decoded after the built-in table; it must outlive the
// decoder's use.
void UseTermKeys(KeyDecoder& D, const TermKeys* Keys);

// Feeds bytes; appends every key they complete.
void DecodeBytes(KeyDecoder& D, const std::uint8_t* Bytes, std::size_t Count,
                 std::vector<DecodedKey>& Out);

// True while bytes wait for more (an Esc that may begin a sequence, part of a
// UTF-8 character, a string not yet ended): the caller then
// waits at most EscTimeoutMs for more input.
bool DecoderWaiting(const KeyDecoder& D);

// No more bytes came in time: a lone Esc becomes 27, and a sequence or a
// string that never ended comes out as the keys it was typed as (Esc, then
// each byte after it). A string past StringCap, or part of a character, is
// dropped. The next byte starts afresh.
void DecodeTimeout(KeyDecoder& D, std::vector<DecodedKey>& Out);

}  // namespace platform
