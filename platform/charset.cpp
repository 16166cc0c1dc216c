// Code page 437 in and out of the terminal's character set. iconv knows the
// glyphs of 32-126 and 128-254 as "CP437"; for 1-31 and 127 it has only the
// control codes, so those go by our own glyph table.
#include "platform/charset.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"

namespace platform {

namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);  // what a failed iconv_open gives

bool IsUtf8(const char* Codeset) {
  return strcasecmp(Codeset, "UTF-8") == 0 || strcasecmp(Codeset, "utf8") == 0;
}

// In converted whole and strictly, to at most 8 bytes; how many in OutLen.
bool Convert(iconv_t Cd, const char* In, std::size_t InLen, char (&Out)[8], std::size_t& OutLen) {
  if (Cd == NoConverter) return false;
  char* InP = const_cast<char*>(In);
  char* OutP = Out;
  std::size_t InLeft = InLen;
  std::size_t OutLeft = sizeof Out;
  iconv(Cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(Cd, &InP, &InLeft, &OutP, &OutLeft) != 0 || InLeft != 0) return false;
  if (iconv(Cd, nullptr, nullptr, &OutP, &OutLeft) == static_cast<std::size_t>(-1)) return false;
  OutLen = sizeof Out - OutLeft;
  return true;
}

bool ConvertToByte(iconv_t Cd, const char* In, std::size_t InLen, std::uint8_t& Byte) {
  char Buf[8];
  std::size_t Len = 0;
  if (!Convert(Cd, In, InLen, Buf, Len) || Len != 1) return false;
  Byte = static_cast<std::uint8_t>(Buf[0]);
  return true;
}

// A byte that is no character alone but begins one with a byte that could
// pass for ASCII after it (GBK, Big5, GB18030 have many such).
bool LeadsAsciiTrail(iconv_t ToUnicode, std::uint8_t B) {
  char Buf[8];
  std::size_t Len = 0;
  const char Pair[2] = {static_cast<char>(B), '@'};
  return !Convert(ToUnicode, Pair, 1, Buf, Len) && Convert(ToUnicode, Pair, 2, Buf, Len);
}

// The typed code of a byte whose character code page 437 has no glyph for:
// the nearest letter, else a beep, as for a character nothing comes near.
// So too for a byte that begins a longer character (none of those is one
// byte) and for one the set does not know, a character typed all the same;
// but a control (or a byte where the C1 controls are, 0x80-0x9F) is no key.
std::uint8_t TypedWithoutGlyph(iconv_t ToUnicode, std::uint8_t B) {
  char Utf32[8];
  std::size_t Len = 0;
  const char In = static_cast<char>(B);
  errno = 0;
  if (Convert(ToUnicode, &In, 1, Utf32, Len)) {
    char32_t U = 0;
    for (std::size_t I = Len; I-- > 0;) U = (U << 8) | static_cast<std::uint8_t>(Utf32[I]);
    const int Near = Len == 4 ? TypedCp437(U) : -1;
    if (Near > 0) return static_cast<std::uint8_t>(Near);
    return U >= 0xA0 ? TypedRefused : 0;
  }
  const bool Begins = errno == EINVAL;  // iconv's word for a character cut short
  if (LeadsAsciiTrail(ToUnicode, B)) return TypedLead;
  return Begins || B >= 0xA0 ? TypedRefused : 0;
}

bool HasOwnGlyph(int Code) {
  return (Code >= 1 && Code <= 31) || Code == 127;
}

// The byte that shows Code in the set, if it has one; never a control byte.
bool ShownByte(iconv_t FromCp437, iconv_t FromUnicode, int Code, std::uint8_t& Byte) {
  bool Found;
  if (HasOwnGlyph(Code)) {
    const char32_t U = Cp437ToUnicode(static_cast<std::uint8_t>(Code));
    const char Utf32[4] = {static_cast<char>(U & 0xFF), static_cast<char>((U >> 8) & 0xFF),
                           static_cast<char>((U >> 16) & 0xFF), 0};
    Found = ConvertToByte(FromUnicode, Utf32, sizeof Utf32, Byte);
  } else {
    const char In = static_cast<char>(Code);
    Found = ConvertToByte(FromCp437, &In, 1, Byte);
  }
  return Found && Byte >= 0x20 && Byte != 0x7F;
}

// Copies a switch of the entry into To, without its padding ($<5>: a delay
// only a real VT100 needed). False when it is empty or does not fit.
template <std::size_t N>
bool CopySwitch(const char* From, char (&To)[N]) {
  if (From == nullptr) return false;
  std::size_t Len = 0;
  for (const char* P = From; *P != '\0'; ++P) {
    if (P[0] == '$' && P[1] == '<') {
      const char* End = std::strchr(P, '>');
      if (End != nullptr) {
        P = End;
        continue;
      }
    }
    if (Len + 1 >= N) return false;
    To[Len++] = *P;
  }
  To[Len] = '\0';
  return Len > 0;
}

// The byte that shows the DEC graphics character Dec in the alternate set
// Acsc lists; 0 when it lists none (or a byte that could not be one).
std::uint8_t AlternateByte(const char* Acsc, char Dec) {
  for (const char* P = Acsc; P[0] != '\0' && P[1] != '\0'; P += 2) {
    const auto Shows = static_cast<std::uint8_t>(P[1]);
    if (P[0] == Dec) return Shows > 0x20 && Shows < 0x7F ? Shows : 0;
  }
  return 0;
}

}  // namespace

void BuildCharset(Charset& Set, const char* Codeset) {
  if (Codeset == nullptr) Codeset = "";
  Set.Utf8 = IsUtf8(Codeset);
  std::memset(Set.Alternate, 0, sizeof Set.Alternate);
  Set.AlternateOn[0] = Set.AlternateOff[0] = '\0';
  for (int Code = 0; Code < 256; ++Code) {
    Set.Shown[Code] = static_cast<std::uint8_t>(Cp437ToAscii(static_cast<std::uint8_t>(Code)));
    Set.Typed[Code] = Code < 0x80    ? static_cast<std::uint8_t>(Code)
                      : Code >= 0xA0 ? TypedRefused
                                     : 0;
  }
  if (Set.Utf8 || *Codeset == '\0') return;

  const iconv_t FromCp437 = iconv_open(Codeset, "CP437");
  const iconv_t FromUnicode = iconv_open(Codeset, "UTF-32LE");
  const iconv_t ToCp437 = iconv_open("CP437", Codeset);
  const iconv_t ToUnicode = iconv_open("UTF-32LE", Codeset);
  for (int Code = 0; Code < 256; ++Code) {
    std::uint8_t Byte;
    // Blanks (0, 32, 255) stay plain spaces, as on the screen.
    if (Cp437ToUnicode(static_cast<std::uint8_t>(Code)) != U' ' &&
        ShownByte(FromCp437, FromUnicode, Code, Byte)) {
      Set.Shown[Code] = Byte;
    }
    const char In = static_cast<char>(Code);
    if (Code < 0x80) continue;
    if (ConvertToByte(ToCp437, &In, 1, Byte) && Byte >= 0x80) {
      Set.Typed[Code] = Byte;
    } else {
      Set.Typed[Code] = TypedWithoutGlyph(ToUnicode, static_cast<std::uint8_t>(Code));
    }
  }
  for (iconv_t Cd : {FromCp437, FromUnicode, ToCp437, ToUnicode}) {
    if (Cd != NoConverter) iconv_close(Cd);
  }
}

void UseAlternateSet(Charset& Set, const char* Acsc, const char* On, const char* Off) {
  if (Set.Utf8 || Acsc == nullptr) return;
  if (!CopySwitch(On, Set.AlternateOn) || !CopySwitch(Off, Set.AlternateOff)) {
    Set.AlternateOn[0] = Set.AlternateOff[0] = '\0';
    return;
  }
  bool Any = false;
  for (int Code = 0; Code < 256; ++Code) {
    const std::uint8_t C = static_cast<std::uint8_t>(Code);
    // Only glyphs the set shows by a stand-in: its own glyph reads better.
    if (Cp437ToUnicode(C) < 0x80 || Set.Shown[Code] >= 0x80) continue;
    for (const char* Dec = Cp437ToDecGraphics(C); *Dec != '\0' && Set.Alternate[Code] == 0; ++Dec) {
      Set.Alternate[Code] = AlternateByte(Acsc, *Dec);
    }
    Any = Any || Set.Alternate[Code] != 0;
  }
  if (!Any) Set.AlternateOn[0] = Set.AlternateOff[0] = '\0';
}

void AppendGlyph(std::string& Out, std::uint8_t Code, const Charset& Set) {
  if (Set.Utf8) {
    AppendUtf8Glyph(Out, Code);
  } else if (Set.Alternate[Code] != 0) {
    const std::size_t OffLen = std::strlen(Set.AlternateOff);
    if (Out.size() >= OffLen && Out.compare(Out.size() - OffLen, OffLen, Set.AlternateOff) == 0) {
      Out.resize(Out.size() - OffLen);
    } else {
      Out += Set.AlternateOn;
    }
    Out += static_cast<char>(Set.Alternate[Code]);
    Out += Set.AlternateOff;
  } else {
    Out += static_cast<char>(Set.Shown[Code]);
  }
}

}  // namespace platform
