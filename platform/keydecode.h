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

struct KeyDecoder {
  std::uint8_t Held[32];  // bytes of an unfinished sequence or multibyte character
  int HeldLen;
  std::uint8_t EraseChar;  // the terminal's VERASE, delivered as Backspace (8)
  const Charset* Set;      // the terminal's character set, what typed bytes mean
  bool Discarding;         // inside an over-long or broken sequence being dropped
  // A terminal's string (OSC, DCS, APC, PM, SOS) being dropped: its
  // introducer (0: none), whether an ESC came last, and its length so far.
  std::uint8_t StringIntro;
  bool StringEsc;
  int StringLen;
  std::uint8_t MouseLeft;  // bytes of an X10 mouse report still to drop
  bool AltPrefix;          // an ESC came before the ESC held (rxvt's Alt)
};

// Set must outlive the decoder's use.
void ResetDecoder(KeyDecoder& D, std::uint8_t EraseChar, const Charset& Set);

// Feeds bytes; appends every key they complete.
void DecodeBytes(KeyDecoder& D, const std::uint8_t* Bytes, std::size_t Count,
                 std::vector<DecodedKey>& Out);

// True while bytes wait for more (an Esc that may begin a sequence, part of a
// UTF-8 character, a string or mouse report not yet ended): the caller then
// waits at most EscTimeoutMs for more input.
bool DecoderWaiting(const KeyDecoder& D);

// No more bytes came in time: a lone Esc becomes 27, an Esc and a character
// its Alt key, anything unfinished (a string cut off included) is dropped and
// the next byte starts afresh.
void DecodeTimeout(KeyDecoder& D, std::vector<DecodedKey>& Out);

}  // namespace platform
