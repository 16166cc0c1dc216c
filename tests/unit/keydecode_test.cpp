#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/charsets.h"

namespace {

using platform::Charset;
using platform::DecodedKey;
using platform::KeyDecoder;
using platform::testsets::Ascii;
using platform::testsets::Latin1;
using platform::testsets::Utf8;

using Keys = std::vector<DecodedKey>;

DecodedKey X(int Scan) {
  return {true, static_cast<std::uint8_t>(Scan)};
}
DecodedKey C(int Code) {
  return {false, static_cast<std::uint8_t>(Code)};
}

// "x72" for an extended key, "c13" for a plain one: readable when a case fails.
std::string Show(const Keys& K) {
  std::string S;
  for (const DecodedKey& Key : K) {
    if (!S.empty()) S += ' ';
    S += (Key.Extended ? "x" : "c") + std::to_string(Key.Code);
  }
  return S;
}

struct Decoder {
  KeyDecoder D;
  Keys Out;

  explicit Decoder(const Charset& Set = Utf8(), std::uint8_t Erase = 127) {
    platform::ResetDecoder(D, Erase, Set);
  }
  void Feed(const std::string& Bytes) {
    platform::DecodeBytes(D, reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size(),
                          Out);
  }
  void FeedByteByByte(const std::string& Bytes) {
    for (char Ch : Bytes) Feed(std::string(1, Ch));
  }
  bool Waiting() const { return platform::DecoderWaiting(D); }
  void Timeout() { platform::DecodeTimeout(D, Out); }
};

// Decodes Bytes in one piece and byte by byte; both must agree and leave nothing
// waiting, and a timeout afterwards must add nothing. Beep: a character was
// refused, one the PC has nothing near.
void ExpectDecodes(const std::string& Bytes, const Keys& Expected, const Charset& Set = Utf8(),
                   std::uint8_t Erase = 127, bool Beep = false) {
  Decoder Whole(Set, Erase);
  Whole.Feed(Bytes);
  EXPECT_EQ(Show(Whole.Out), Show(Expected)) << "in one piece";
  EXPECT_FALSE(Whole.Waiting());
  Whole.Timeout();
  EXPECT_EQ(Show(Whole.Out), Show(Expected)) << "after a timeout";
  EXPECT_EQ(Whole.D.Refused, Beep) << "refused";

  Decoder Single(Set, Erase);
  Single.FeedByteByByte(Bytes);
  EXPECT_EQ(Show(Single.Out), Show(Expected)) << "byte by byte";
  EXPECT_FALSE(Single.Waiting());
  EXPECT_EQ(Single.D.Refused, Beep) << "refused byte by byte";
}

struct Case {
  const char* Name;
  std::string Bytes;
  Keys Expected;
  bool Beep = false;
};

void RunCases(const std::vector<Case>& Cases, const Charset& Set = Utf8(),
              std::uint8_t Erase = 127) {
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    ExpectDecodes(K.Bytes, K.Expected, Set, Erase, K.Beep);
    // The sequence ends exactly where it should: the text after it is kept.
    Keys WithText = K.Expected;
    WithText.push_back(C('a'));
    WithText.push_back(C('Z'));
    ExpectDecodes(K.Bytes + "aZ", WithText, Set, Erase, K.Beep);
  }
}

TEST(KeyDecodeTerminals, XtermNormalAndApplicationCursor) {
  RunCases({
      {"F1", "\x1bOP", {X(59)}},
      {"F2", "\x1bOQ", {X(60)}},
      {"F3", "\x1bOR", {X(61)}},
      {"F4", "\x1bOS", {X(62)}},
      {"F5", "\x1b[15~", {X(63)}},
      {"F6", "\x1b[17~", {X(64)}},
      {"F7", "\x1b[18~", {X(65)}},
      {"F8", "\x1b[19~", {X(66)}},
      {"F9", "\x1b[20~", {X(67)}},
      {"F10", "\x1b[21~", {X(68)}},
      {"F11", "\x1b[23~", {X(133)}},
      {"F12", "\x1b[24~", {X(134)}},
      {"Up", "\x1b[A", {X(72)}},
      {"Down", "\x1b[B", {X(80)}},
      {"Right", "\x1b[C", {X(77)}},
      {"Left", "\x1b[D", {X(75)}},
      {"app Up", "\x1bOA", {X(72)}},
      {"app Down", "\x1bOB", {X(80)}},
      {"app Right", "\x1bOC", {X(77)}},
      {"app Left", "\x1bOD", {X(75)}},
      {"Home", "\x1b[H", {X(71)}},
      {"End", "\x1b[F", {X(79)}},
      {"app Home", "\x1bOH", {X(71)}},
      {"app End", "\x1bOF", {X(79)}},
      {"Insert", "\x1b[2~", {X(82)}},
      {"Delete", "\x1b[3~", {X(83)}},
      {"PgUp", "\x1b[5~", {X(73)}},
      {"PgDn", "\x1b[6~", {X(81)}},
      {"Shift+Tab", "\x1b[Z", {X(15)}},
      {"Backspace", "\x7f", {C(8)}},
      {"Enter", "\r", {C(13)}},
      {"keypad Enter", "\x1bOM", {C(13)}},
      {"Ctrl+Left", "\x1b[1;5D", {X(115)}},
      {"Ctrl+Right", "\x1b[1;5C", {X(116)}},
  });
}

TEST(KeyDecodeTerminals, Vt220) {
  RunCases({
      {"F1", "\x1bOP", {X(59)}},
      {"F4", "\x1bOS", {X(62)}},
      {"F6", "\x1b[17~", {X(64)}},
      {"F10", "\x1b[21~", {X(68)}},
      {"F11", "\x1b[23~", {X(133)}},
      {"F12", "\x1b[24~", {X(134)}},
      {"Up", "\x1b[A", {X(72)}},
      {"Left", "\x1b[D", {X(75)}},
      {"Home", "\x1b[1~", {X(71)}},
      {"End", "\x1b[4~", {X(79)}},
      {"Insert", "\x1b[2~", {X(82)}},
      {"Delete", "\x1b[3~", {X(83)}},
      {"PgUp", "\x1b[5~", {X(73)}},
      {"PgDn", "\x1b[6~", {X(81)}},
      {"Backspace", "\x08", {C(8)}},
      {"Enter", "\r", {C(13)}},
  });
}

TEST(KeyDecodeTerminals, Rxvt) {
  RunCases({
      {"F1", "\x1b[11~", {X(59)}},
      {"F2", "\x1b[12~", {X(60)}},
      {"F3", "\x1b[13~", {X(61)}},
      {"F4", "\x1b[14~", {X(62)}},
      {"F5", "\x1b[15~", {X(63)}},
      {"F10", "\x1b[21~", {X(68)}},
      {"F11", "\x1b[23~", {X(133)}},
      {"F12", "\x1b[24~", {X(134)}},
      {"Home", "\x1b[7~", {X(71)}},
      {"End", "\x1b[8~", {X(79)}},
      {"Up", "\x1b[A", {X(72)}},
      {"Shift+Tab", "\x1b[Z", {X(15)}},
      {"Ctrl+Up", "\x1bOa", {X(141)}},
      {"Ctrl+Down", "\x1bOb", {X(145)}},
      {"Ctrl+Right", "\x1bOc", {X(116)}},
      {"Ctrl+Left", "\x1bOd", {X(115)}},
      {"Ctrl+F1", "\x1b[11^", {X(94)}},
      {"Ctrl+F10", "\x1b[21^", {X(103)}},
      {"Ctrl+Home", "\x1b[7^", {X(119)}},
      {"Ctrl+End", "\x1b[8^", {X(117)}},
      {"Ctrl+PgUp", "\x1b[5^", {X(132)}},
      {"Ctrl+PgDn", "\x1b[6^", {X(118)}},
      {"Shift+Home", "\x1b[7$", {X(71)}},
      {"Shift+End", "\x1b[8$", {X(79)}},
      {"Shift+Up", "\x1b[a", {X(72)}},
      {"Shift+Down", "\x1b[b", {X(80)}},
      {"Shift+Right", "\x1b[c", {X(77)}},
      {"Shift+Left", "\x1b[d", {X(75)}},
      {"Ctrl+Ins", "\x1b[2^", {X(146)}},
      {"Ctrl+Del", "\x1b[3^", {X(147)}},
      {"Shift+F3", "\x1b[25~", {X(86)}},
      {"Shift+F10", "\x1b[34~", {X(93)}},
      {"Shift+F11", "\x1b[23$", {X(135)}},
      {"Shift+F12", "\x1b[24$", {X(136)}},
      {"Ctrl+F11", "\x1b[23^", {X(137)}},
      {"Ctrl+F12", "\x1b[24^", {X(138)}},
      {"Alt+Up", "\x1b\x1b[A", {X(152)}},
      {"Alt+Left", "\x1b\x1b[D", {X(155)}},
      {"Alt+Home", "\x1b\x1b[7~", {X(151)}},
      {"Alt+End", "\x1b\x1b[8~", {X(159)}},
      {"Alt+PgDn", "\x1b\x1b[6~", {X(161)}},
      {"Alt+Del", "\x1b\x1b[3~", {X(163)}},
      {"Alt+F1", "\x1b\x1b[11~", {X(104)}},
      {"Alt+F12", "\x1b\x1b[24~", {X(140)}},
      {"Alt+Shift+Up: no PC key", "\x1b\x1b[a", {}},
      {"Alt+Ctrl+Up: no PC key", "\x1b\x1bOa", {}},
      {"Alt+Ctrl+Home: no PC key", "\x1b\x1b[7^", {}},
      {"Shift+Ins", "\x1b[2$", {X(82)}},
      {"Shift+Del", "\x1b[3$", {X(83)}},
      {"Shift+PgUp", "\x1b[5$", {X(73)}},
      {"Shift+PgDn", "\x1b[6$", {X(81)}},
      {"Ctrl+Shift+Home: no PC key", "\x1b[7@", {}},
      {"Backspace", "\x7f", {C(8)}},
  });
}

TEST(KeyDecodeTerminals, LinuxConsole) {
  RunCases({
      {"F1", "\x1b[[A", {X(59)}},
      {"F2", "\x1b[[B", {X(60)}},
      {"F3", "\x1b[[C", {X(61)}},
      {"F4", "\x1b[[D", {X(62)}},
      {"F5", "\x1b[[E", {X(63)}},
      {"F6", "\x1b[17~", {X(64)}},
      {"F12", "\x1b[24~", {X(134)}},
      {"Home", "\x1b[1~", {X(71)}},
      {"End", "\x1b[4~", {X(79)}},
      {"Insert", "\x1b[2~", {X(82)}},
      {"Delete", "\x1b[3~", {X(83)}},
      {"Right", "\x1b[C", {X(77)}},
      {"Shift+Tab", "\x1b\t", {X(15)}},
      {"unknown [[ key", "\x1b[[Z", {}},
      // F13-F20, its Shift+F3 to Shift+F10, skip 27~ and 30~ as the VT220 did.
      {"Shift+F3", "\x1b[25~", {X(86)}},
      {"Shift+F4", "\x1b[26~", {X(87)}},
      {"Shift+F5", "\x1b[28~", {X(88)}},
      {"Shift+F6", "\x1b[29~", {X(89)}},
      {"Shift+F7", "\x1b[31~", {X(90)}},
      {"Shift+F8", "\x1b[32~", {X(91)}},
      {"Shift+F9", "\x1b[33~", {X(92)}},
      {"Shift+F10", "\x1b[34~", {X(93)}},
      {"no key at 27~", "\x1b[27~", {}},
      {"no key at 30~", "\x1b[30~", {}},
  });
}

TEST(KeyDecodeTerminals, TmuxAndScreen) {
  RunCases({
      {"F1", "\x1bOP", {X(59)}},
      {"F4", "\x1bOS", {X(62)}},
      {"F5", "\x1b[15~", {X(63)}},
      {"Home", "\x1b[1~", {X(71)}},
      {"End", "\x1b[4~", {X(79)}},
      {"Up", "\x1b[A", {X(72)}},
      {"keypad-mode Up", "\x1bOA", {X(72)}},
      {"Ctrl+Left", "\x1b[1;5D", {X(115)}},
      {"Ctrl+Right", "\x1b[1;5C", {X(116)}},
      {"Ctrl+Up", "\x1b[1;5A", {X(141)}},
      {"Shift+Tab", "\x1b[Z", {X(15)}},
  });
}

// PuTTY's function-key settings that conflict with no other terminal's keys.
TEST(KeyDecodeTerminals, PuttyModes) {
  RunCases({
      // Its default, ESC [ n ~
      {"F1", "\x1b[11~", {X(59)}},
      {"F4", "\x1b[14~", {X(62)}},
      {"Home", "\x1b[1~", {X(71)}},
      {"End", "\x1b[4~", {X(79)}},
      // VT100+
      {"VT100+ F1", "\x1bOP", {X(59)}},
      {"VT100+ F4", "\x1bOS", {X(62)}},
      {"VT100+ F5", "\x1bOT", {X(63)}},
      {"VT100+ F6", "\x1bOU", {X(64)}},
      {"VT100+ F7", "\x1bOV", {X(65)}},
      {"VT100+ F8", "\x1bOW", {X(66)}},
      {"VT100+ F9", "\x1bOX", {X(67)}},
      {"VT100+ F10", "\x1bOY", {X(68)}},
      {"VT100+ F11", "\x1bOZ", {X(133)}},
      {"VT100+ F12", "\x1bO[", {X(134)}},
      // Linux
      {"Linux F5", "\x1b[[E", {X(63)}},
      // Its Ctrl+arrows are another terminal's arrows in application mode.
      {"Ctrl+Up", "\x1bOA", {X(72)}},
      {"Ctrl+Left", "\x1bOD", {X(75)}},
      // rxvt Home/End: Home as xterm sends it; End is keypad 7's SS3 w.
      {"rxvt Home", "\x1b[H", {X(71)}},
  });
}

// PuTTY's SCO mode, whose F1 begins an X10 mouse report: no such report can
// come (the program never asks for one), so nothing after it is lost. Its
// keys that are another terminal's keys stay those: Shift+F2 is Shift+Tab,
// Shift+F3 rxvt's Shift+Up.
TEST(KeyDecodeTerminals, PuttyScoMode) {
  RunCases({
      {"F1, then what is typed", "\x1b[M !!", {X(59), C(' '), C('!'), C('!')}},
      {"F1, then a key", "\x1b[M\x1b[A", {X(59), X(72)}},
      {"F2", "\x1b[N", {X(60)}},
      {"F3", "\x1b[O", {X(61)}},
      {"F4", "\x1b[P", {X(62)}},
      {"F10", "\x1b[V", {X(68)}},
      {"F11", "\x1b[W", {X(133)}},
      {"F12", "\x1b[X", {X(134)}},
      {"Shift+F1", "\x1b[Y", {X(84)}},
      {"Shift+F2 is Shift+Tab", "\x1b[Z", {X(15)}},
      {"Shift+F3 is rxvt's Shift+Up", "\x1b[a", {X(72)}},
      {"Shift+F7", "\x1b[e", {X(90)}},
      {"Shift+F12", "\x1b[j", {X(136)}},
      {"Ctrl+F1", "\x1b[k", {X(94)}},
      {"Ctrl+F12", "\x1b[v", {X(138)}},
      {"Ctrl+Shift+F1: no PC key", "\x1b[w", {}},
      {"Alt+F1", "\x1b\x1b[M", {X(104)}},
      {"Ins", "\x1b[L", {X(82)}},
      {"Home", "\x1b[H", {X(71)}},
      {"End", "\x1b[F", {X(79)}},
      // xterm's modified F1-F4 are still those keys.
      {"xterm's Shift+F1", "\x1b[1;2P", {X(84)}},
      {"xterm's Ctrl+F4", "\x1b[1;5S", {X(97)}},
      {"xterm's Alt+F2", "\x1b[1;3Q", {X(105)}},
  });
}

TEST(KeyDecodeTerminals, KeypadApplicationMode) {
  RunCases({
      {"0", "\x1bOp", {C('0')}},
      {"5", "\x1bOu", {C('5')}},
      {"9", "\x1bOy", {C('9')}},
      {"*", "\x1bOj", {C('*')}},
      {"+", "\x1bOk", {C('+')}},
      {"-", "\x1bOm", {C('-')}},
      {".", "\x1bOn", {C('.')}},
      {"/", "\x1bOo", {C('/')}},
      {"Enter", "\x1bOM", {C(13)}},
  });
}

TEST(KeyDecodeModifiers, PcCodesKept) {
  RunCases({
      {"Shift+F1", "\x1b[1;2P", {X(84)}},
      {"Shift+F4", "\x1b[1;2S", {X(87)}},
      {"Shift+F5", "\x1b[15;2~", {X(88)}},
      {"Shift+F10", "\x1b[21;2~", {X(93)}},
      {"Ctrl+F1", "\x1b[1;5P", {X(94)}},
      {"Ctrl+F2", "\x1b[1;5Q", {X(95)}},
      {"Ctrl+F6", "\x1b[17;5~", {X(99)}},
      {"Ctrl+F10", "\x1b[21;5~", {X(103)}},
      {"Alt+F1", "\x1b[1;3P", {X(104)}},
      {"Alt+F3", "\x1b[1;3R", {X(106)}},
      {"Alt+F7", "\x1b[18;3~", {X(110)}},
      {"Alt+F10", "\x1b[21;3~", {X(113)}},
      {"rxvt-form Shift+F2", "\x1b[12;2~", {X(85)}},
      {"older SS3 Shift+F1", "\x1bO2P", {X(84)}},
      {"older SS3 Ctrl+F4", "\x1bO1;5S", {X(97)}},
      {"Ctrl+Left", "\x1b[1;5D", {X(115)}},
      {"Ctrl+Right", "\x1b[1;5C", {X(116)}},
      {"Ctrl+Home", "\x1b[1;5H", {X(119)}},
      {"Ctrl+Home 1~", "\x1b[1;5~", {X(119)}},
      {"Ctrl+End", "\x1b[1;5F", {X(117)}},
      {"Ctrl+End 4~", "\x1b[4;5~", {X(117)}},
      {"Ctrl+PgUp", "\x1b[5;5~", {X(132)}},
      {"Ctrl+PgDn", "\x1b[6;5~", {X(118)}},
      {"modifier 1 is none", "\x1b[1;1A", {X(72)}},
  });
}

// The grey keys and F11/F12 with a modifier, as the enhanced keyboard gave them.
TEST(KeyDecodeModifiers, EnhancedKeyboardCodes) {
  RunCases({
      {"Ctrl+Up", "\x1b[1;5A", {X(141)}},
      {"Ctrl+Down", "\x1b[1;5B", {X(145)}},
      {"Ctrl+Ins", "\x1b[2;5~", {X(146)}},
      {"Ctrl+Del", "\x1b[3;5~", {X(147)}},
      {"Alt+Home", "\x1b[1;3H", {X(151)}},
      {"Alt+Home 1~", "\x1b[1;3~", {X(151)}},
      {"Alt+Up", "\x1b[1;3A", {X(152)}},
      {"Alt+PgUp", "\x1b[5;3~", {X(153)}},
      {"Alt+Left", "\x1b[1;3D", {X(155)}},
      {"Alt+Right", "\x1b[1;3C", {X(157)}},
      {"Alt+End", "\x1b[1;3F", {X(159)}},
      {"Alt+End 4~", "\x1b[4;3~", {X(159)}},
      {"Alt+Down", "\x1b[1;3B", {X(160)}},
      {"Alt+PgDn", "\x1b[6;3~", {X(161)}},
      {"Alt+Ins", "\x1b[2;3~", {X(162)}},
      {"Alt+Del", "\x1b[3;3~", {X(163)}},
      {"Shift+F11", "\x1b[23;2~", {X(135)}},
      {"Shift+F12", "\x1b[24;2~", {X(136)}},
      {"Ctrl+F11", "\x1b[23;5~", {X(137)}},
      {"Ctrl+F12", "\x1b[24;5~", {X(138)}},
      {"Alt+F11", "\x1b[23;3~", {X(139)}},
      {"Alt+F12", "\x1b[24;3~", {X(140)}},
      {"older SS3 Alt+Up", "\x1bO3A", {X(152)}},
      {"SS3 Ctrl+Down", "\x1bO1;5B", {X(145)}},
      // Shift with a grey key: the plain key.
      {"Shift+Up", "\x1b[1;2A", {X(72)}},
      {"Shift+Down", "\x1b[1;2B", {X(80)}},
      {"Shift+Right", "\x1b[1;2C", {X(77)}},
      {"Shift+Left", "\x1b[1;2D", {X(75)}},
      {"Shift+Home", "\x1b[1;2H", {X(71)}},
      {"Shift+End", "\x1b[1;2F", {X(79)}},
      {"Shift+Home 1~", "\x1b[1;2~", {X(71)}},
      {"Shift+End 4~", "\x1b[4;2~", {X(79)}},
      {"app-mode Shift+Left", "\x1bO2D", {X(75)}},
      {"Shift+Ins", "\x1b[2;2~", {X(82)}},
      {"Shift+Del", "\x1b[3;2~", {X(83)}},
      {"Shift+PgUp", "\x1b[5;2~", {X(73)}},
      {"Shift+PgDn", "\x1b[6;2~", {X(81)}},
  });
}

TEST(KeyDecodeModifiers, NoPcCodeDroppedWhole) {
  RunCases({
      {"Shift+Ctrl+Left", "\x1b[1;6D", {}},
      {"Ctrl+Alt+Up", "\x1b[1;7A", {}},
      {"Ctrl+Alt+Del", "\x1b[3;7~", {}},
      {"Ctrl+Alt+F1", "\x1b[1;7P", {}},
      {"Meta+Home", "\x1b[1;9H", {}},
      {"Alt+Shift+F11", "\x1b[23;4~", {}},
      {"Ctrl with F13", "\x1b[25;5~", {}},
      {"Shift+Tab with Ctrl", "\x1b[1;5Z", {}},
      {"keypad Enter with Shift", "\x1b[1;2M", {}},
      {"modifier 0", "\x1b[1;0D", {}},
      {"huge modifier", "\x1b[1;99999D", {}},
      {"first number not 1", "\x1b[2;5D", {}},
      {"kitty sub-parameter", "\x1b[1;5:1D", {}},
  });
}

// ESC and a printable character that begins nothing the decoder knows is an
// Esc typed just before that character: a multiplexer that holds a lone Esc
// forwards the two together. Alt+letter, the same bytes, is no key.
TEST(KeyDecodeEsc, ThenAPrintableCharacterIsEscAndIt) {
  for (int Ch = 0x20; Ch < 0x7F; ++Ch) {
    if (std::string("[O]P_^X").find(static_cast<char>(Ch)) != std::string::npos) continue;
    SCOPED_TRACE(std::string(1, static_cast<char>(Ch)));
    ExpectDecodes(std::string("\x1b") + static_cast<char>(Ch), {C(27), C(Ch)});
  }
  RunCases({
      {"Esc Esc and a letter", "\x1b\x1bn", {C(27), C(27), C('n')}},
      {"Esc, then a key's sequence", "\x1bx\x1b[A", {C(27), C('x'), X(72)}},
      {"Esc Shift+Tab on the Linux console", "\x1b\t", {X(15)}},
  });
}

TEST(KeyDecodeEsc, BeforeOtherBytes) {
  RunCases({
      {"Esc Enter", "\x1b\r", {C(27), C(13)}},
      {"Esc Ctrl+A", "\x1b\x01", {C(27), C(1)}},
      {"Esc erase", "\x1b\x7f", {C(27), C(8)}},
      {"Esc then a focus report", "\x1b\x1b[I", {C(27)}},
      {"Esc then a broken sequence", "\x1b\x1b[1\r", {C(27), C(13)}},
      {"Esc then a string", "\x1b\x1b]0;t\x1b\\", {C(27)}},
      {"Esc before SCO F1 is Alt", "\x1b\x1b[M !!", {X(104), C(' '), C('!'), C('!')}},
      {"Esc then rxvt's Alt+Up", "\x1b\x1b\x1b[A", {C(27), X(152)}},
      {"Esc then e-acute", "\x1b\xc3\xa9", {C(27), C(130)}},
  });
  // In an 8-bit set a byte past ASCII is a key of its own after the Esc.
  ExpectDecodes("\x1b\xe9", {C(27), C(130)}, Latin1());
}

// The terminal's own key strings from its terminfo entry: decoded after the
// built-in table, which keeps priority; a string that does not begin with
// ESC is no key of its own.
TEST(KeyDecodeTermKeys, AfterTheBuiltInTable) {
  platform::TermKeys Table{};
  platform::AddTermKey(Table, "\x1b[G", X(81));   // putty-sco's PgDn
  platform::AddTermKey(Table, "\x1b[4h", X(82));  // st's Ins outside keypad mode
  platform::AddTermKey(Table, "\x1b[3~", X(71));  // the table's Del stays Del
  platform::AddTermKey(Table,
                       "\x1b"
                       "A",
                       X(72));                                  // a VT52's Up
  platform::AddTermKey(Table, "\x1bOw", X(79));                 // the table's keypad 7 stays
  platform::AddTermKey(Table, "\x08", X(75));                   // a single byte: not taken
  platform::AddTermKey(Table, "\x1b[1;2;3;4;5;6;7;8~", X(81));  // too long: not taken
  EXPECT_EQ(Table.Count, 5);
  const std::vector<Case> Cases = {
      {"PgDn", "\x1b[G", {X(81)}},
      {"Ins", "\x1b[4h", {X(82)}},
      {"built-in first", "\x1b[3~", {X(83)}},
      {"two bytes",
       "\x1b"
       "A",
       {X(72)}},
      {"keypad 7", "\x1bOw", {C('7')}},
      {"Backspace", "\x08", {C(8)}},
      {"Alt before it", "\x1b\x1b[G", {C(27), X(81)}},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    Decoder D;
    platform::UseTermKeys(D.D, &Table);
    D.Feed(K.Bytes + "a");
    Keys Expected = K.Expected;
    Expected.push_back(C('a'));
    EXPECT_EQ(Show(D.Out), Show(Expected));
    EXPECT_FALSE(D.Waiting());
  }
  // Without them, the same bytes are no key.
  ExpectDecodes("\x1b[G\x1b[4h", {});
}

TEST(KeyDecodeEscape, LoneEscOnlyAfterTheTimeout) {
  Decoder K;
  K.Feed("\x1b");
  EXPECT_EQ(Show(K.Out), "");
  EXPECT_TRUE(K.Waiting());
  K.Timeout();
  EXPECT_EQ(Show(K.Out), Show({C(27)}));
  EXPECT_FALSE(K.Waiting());
  // The next Esc waits again; a second timeout with nothing held adds nothing.
  K.Timeout();
  K.Feed("\x1b");
  EXPECT_TRUE(K.Waiting());
  K.Timeout();
  EXPECT_EQ(Show(K.Out), Show({C(27), C(27)}));
}

// The first may be rxvt's Alt before a key's sequence: both wait.
TEST(KeyDecodeEscape, EscEscWaitsForWhatFollows) {
  Decoder K;
  K.Feed("\x1b\x1b");
  EXPECT_EQ(Show(K.Out), "");
  EXPECT_TRUE(K.Waiting());
  K.Timeout();
  EXPECT_EQ(Show(K.Out), Show({C(27), C(27)}));
}

TEST(KeyDecodeEscape, SplitAcrossCallsIsNotAnEsc) {
  const struct {
    std::string First, Second;
    Keys Expected;
  } Cases[] = {
      {"\x1b", "[A", {X(72)}},        {"\x1b[", "A", {X(72)}},
      {"\x1b[1", "5~", {X(63)}},      {"\x1b[1;", "5D", {X(115)}},
      {"\x1bO", "P", {X(59)}},        {"\x1b[[", "A", {X(59)}},
      {"\x1b", "a", {C(27), C('a')}}, {"\x1b", "\t", {X(15)}},
      {"\x1b\x1b", "[D", {X(155)}},   {"a\x1b", "[Bb", {C('a'), X(80), C('b')}},
  };
  for (const auto& K : Cases) {
    SCOPED_TRACE(Show(K.Expected));
    Decoder D;
    D.Feed(K.First);
    EXPECT_TRUE(D.Waiting());
    D.Feed(K.Second);
    EXPECT_EQ(Show(D.Out), Show(K.Expected));
    EXPECT_FALSE(D.Waiting());
  }
}

// A sequence or a string that never ends in time was typed: Esc, then every
// byte after it as the key it is. Nothing typed is lost, nothing waits on.
TEST(KeyDecodeEscape, TimeoutInsideASequenceTypesItsBytes) {
  const struct {
    std::string Bytes;
    Keys Expected;
  } Cases[] = {
      {"\x1bO", {C(27), C('O')}},
      {"\x1b[", {C(27), C('[')}},
      {"\x1b[1;5", {C(27), C('['), C('1'), C(';'), C('5')}},
      {"\x1b[[", {C(27), C('['), C('[')}},
      {"\x1bO5", {C(27), C('O'), C('5')}},
      {"\x1b\x1bO", {C(27), C(27), C('O')}},
      {"\x1b\x1b[1", {C(27), C(27), C('['), C('1')}},
      // String introducers: a string opens only if it ends in time.
      {"\x1bP", {C(27), C('P')}},
      {"\x1bX", {C(27), C('X')}},
      {"\x1b]", {C(27), C(']')}},
      {"\x1b_", {C(27), C('_')}},
      {"\x1b^", {C(27), C('^')}},
      {"\x1bPat Example",
       {C(27), C('P'), C('a'), C('t'), C(' '), C('E'), C('x'), C('a'), C('m'), C('p'), C('l'),
        C('e')}},
      {"\x1b]0;\xc3\xa9\r", {C(27), C(']'), C('0'), C(';'), C(130), C(13)}},
      {"\x1b^a\x1b", {C(27), C('^'), C('a'), C(27)}},
      {"\x1b]\xc3", {C(27), C(']')}},
  };
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.Bytes.substr(1));
    Decoder D;
    D.Feed(K.Bytes);
    EXPECT_EQ(Show(D.Out), "");
    EXPECT_TRUE(D.Waiting());
    D.Timeout();
    EXPECT_FALSE(D.Waiting());
    EXPECT_EQ(Show(D.Out), Show(K.Expected));
    // What comes next is typed text, not the end of the old sequence.
    D.Feed("A~");
    Keys Expected = K.Expected;
    Expected.push_back(C('A'));
    Expected.push_back(C('~'));
    EXPECT_EQ(Show(D.Out), Show(Expected));
  }
}

TEST(KeyDecodeStrings, DroppedWholeTextKept) {
  RunCases({
      {"OSC ended by BEL", "\x1b]11;rgb:0000/0000/aaaa\x07", {}},
      {"OSC ended by ST", "\x1b]0;title\x1b\\", {}},
      {"empty OSC", "\x1b]\x07", {}},
      {"DCS reply", "\x1bP1$r0m\x1b\\", {}},
      {"DCS capability reply", "\x1bP1+r636f6c6f7273=323536\x1b\\", {}},
      {"APC", "\x1b_Gi=1;OK\x1b\\", {}},
      {"PM", "\x1b^private\x1b\\", {}},
      {"SOS", "\x1bXstart of string\x1b\\", {}},
      {"aborted by CAN", "\x1b]0;ti\x18", {}},
      {"aborted by SUB", "\x1bPq#0;2\x1a", {}},
      {"control bytes inside", "\x1b]0;a\rb\n\x7f\x1b\\", {}},
      {"UTF-8 inside, 0x9C a continuation", "\x1b]0;\xc4\x9c\xc3\xa9\x07", {}},
      {"two in a row", "\x1b]10;?\x07\x1b]11;?\x1b\\", {}},
      {"ESC with a key ends it", "\x1b]0;cut\x1b[A", {X(72)}},
      {"ESC with a letter ends it", "\x1b]0;cut\x1bx", {C(27), C('x')}},
      {"typed around it",
       "a\x1b]0;t\x07"
       "b",
       {C('a'), C('b')}},
  });
  // Without UTF-8 the one-byte ST ends a string too.
  RunCases(
      {{"OSC ended by 0x9C", "\x1b]0;t\xe9\x9c", {}}, {"DCS ended by ESC \\", "\x1bP$q\x1b\\", {}}},
      Latin1());
}

// However long a string, it is dropped whole up to its end: only what
// follows is typed.
TEST(KeyDecodeStrings, OverLongDroppedWholeToItsEnd) {
  const std::string Ends[] = {"\x07", "\x1b\\", "\x18", "\x1a"};
  for (std::size_t Body : {4095, 4096, 4097, 5000, 10240}) {
    for (const std::string& End : Ends) {
      SCOPED_TRACE(std::to_string(Body) + " bytes, end " + std::to_string(End.back()));
      ExpectDecodes("\x1b]52;c;" + std::string(Body - 5, 'Q') + End + "a", {C('a')});
    }
  }
  // Past the cap and then no more: the timeout ends it, and nothing of it is typed.
  Decoder K;
  K.Feed("\x1b]52;c;" + std::string(6000, 'Q'));
  EXPECT_TRUE(K.Waiting());
  K.Timeout();
  EXPECT_FALSE(K.Waiting());
  K.Feed("a");
  EXPECT_EQ(Show(K.Out), Show({C('a')}));
}

TEST(KeyDecodeBytes, ControlAndErase) {
  RunCases({
      {"Ctrl+H", "\x08", {C(8)}},
      {"erase 127", "\x7f", {C(8)}},
      {"CR", "\r", {C(13)}},
      {"LF stays", "\n", {C(10)}},
      {"Tab", "\t", {C(9)}},
      {"Ctrl+A", "\x01", {C(1)}},
      {"Ctrl+C", "\x03", {C(3)}},
      {"Ctrl+Z", "\x1a", {C(26)}},
      {"Ctrl+_", "\x1f", {C(31)}},
      {"NUL dropped", std::string(1, '\0'), {}},
      {"space and tilde", " ~", {C(32), C(126)}},
  });
  // With the erase character set to Ctrl+H, 127 is a character of its own.
  RunCases({{"127 stays", "\x7f", {C(127)}}, {"Ctrl+H", "\x08", {C(8)}}}, Utf8(), 8);
  // A disabled erase character (0) makes neither NUL nor 127 a Backspace.
  RunCases({{"127 stays", "\x7f", {C(127)}}, {"NUL", std::string(1, '\0'), {}}}, Utf8(), 0);
}

TEST(KeyDecodeUtf8, ToCodePage437) {
  RunCases({
      {"e-acute", "\xc3\xa9", {C(130)}},
      {"C-cedilla", "\xc3\x87", {C(128)}},
      {"light shade", "\xe2\x96\x91", {C(176)}},
      {"full block", "\xe2\x96\x88", {C(219)}},
      {"middle dot", "\xc2\xb7", {C(250)}},
      {"no-break space", "\xc2\xa0", {C(255)}},
      {"two in a row", "\xc3\xa9\xc3\xa8", {C(130), C(138)}},
      {"euro: no such byte", "\xe2\x82\xac", {}, true},
      {"smiley glyph is not typed as 1", "\xe2\x98\xba", {}, true},
      {"pilcrow glyph is not typed as 20", "\xc2\xb6", {}, true},
      {"house glyph", "\xe2\x8c\x82", {C(127)}},
      {"emoji", "\xf0\x9f\x98\x80", {}, true},
      {"C1 control", "\xc2\x9b", {}},
  });
}

// A letter code page 437 lacks is typed as the nearest letter it has, from
// UTF-8 and from a one-byte set alike, with its case; where the PC has the
// glyph itself, the glyph. Nothing near (a sign, a letter of two): refused.
TEST(KeyDecodeNearest, LettersTheCodePageLacks) {
  const std::vector<Case> Utf8Cases = {
      {"L-stroke", "\xc5\x81ukasz", {C('L'), C('u'), C('k'), C('a'), C('s'), C('z')}},
      {"o-double-acute, l-stroke", "\xc5\x91\xc5\x82", {C('o'), C('l')}},
      {"A-acute, but a-acute its own", "\xc3\x81\xc3\xa1", {C('A'), C(160)}},
      {"O-stroke, dotless i", "\xc3\x98\xc4\xb1", {C('O'), C('i')}},
      {"Vietnamese a-dot-below", "\xe1\xba\xa1", {C('a')}},
      {"Romanian s-comma", "\xc8\x99", {C('s')}},
      {"typographic apostrophe, en dash", "\xe2\x80\x99\xe2\x80\x93", {C('\''), C('-')}},
      {"euro", "\xe2\x82\xac", {}, true},
      {"OE ligature", "\xc5\x92", {}, true},
      {"thorn", "\xc3\x9e", {}, true},
      {"Cyrillic a", "\xd0\xb0", {}, true},
      {"C1 control: no key", "\xc2\x9b", {}},
  };
  RunCases(Utf8Cases);
  const Charset Latin2 = platform::testsets::Built("ISO-8859-2");
  RunCases(
      {
          {"L-stroke", "\xa3ukasz", {C('L'), C('u'), C('k'), C('a'), C('s'), C('z')}},
          {"o-double-acute, z-dot", "\xf5\xbf", {C('o'), C('z')}},
          {"e-acute its own", "\xe9", {C(130)}},
          {"currency sign", "\xa4", {}, true},
          {"C1 control: no key", "\x85", {}},
      },
      Latin2);
}

TEST(KeyDecodeUtf8, BrokenInputKeepsTheValidBytes) {
  RunCases({
      {"stray continuation",
       "\x80"
       "a",
       {C('a')}},
      {"lead then ASCII",
       "\xc3"
       "a",
       {C('a')}},
      {"three-byte cut short",
       "\xe2\x96"
       "a",
       {C('a')}},
      {"lead then lead", "\xc3\xc3\xa9", {C(130)}},
      {"over-long slash", "\xc0\xaf", {}},
      {"over-long three bytes", "\xe0\x80\xaf", {}},
      {"over-long e-acute, three bytes", "\xe0\x83\xa9", {}},
      {"over-long e-acute, four bytes", "\xf0\x80\x83\xa9", {}},
      {"surrogate", "\xed\xa0\x80", {}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", {}},
      {"never in UTF-8", "\xff\xfe", {}},
      {"lead then Esc sequence", "\xc3\x1b[A", {X(72)}},
      {"lead then CR", "\xe2\r", {C(13)}},
      {"extra continuation", "\xc3\xa9\xa9", {C(130)}},
  });
}

TEST(KeyDecodeUtf8, SplitCharacterWaits) {
  Decoder K;
  K.Feed("\xe2\x96");
  EXPECT_TRUE(K.Waiting());
  EXPECT_EQ(Show(K.Out), "");
  K.Feed("\x91");
  EXPECT_EQ(Show(K.Out), Show({C(176)}));
  EXPECT_FALSE(K.Waiting());

  // Unfinished at the timeout: dropped, and the next byte is read afresh.
  Decoder T;
  T.Feed("\xc3");
  T.Timeout();
  T.Feed(
      "\xa9"
      "b");
  EXPECT_EQ(Show(T.Out), Show({C('b')}));
}

// One byte per character: each byte past ASCII is looked up in the set's
// table; a character the PC had nothing near is refused, and a byte that is
// no character (a C1 control) dropped.
TEST(KeyDecodeSingleByte, ThroughTheSetsTable) {
  RunCases(
      {
          {"e-acute u-umlaut pound sharp s", "\xe9\xfc\xa3\xdf", {C(130), C(129), C(156), C(225)}},
          {"no-break space", "\xa0", {C(255)}},
          {"micro and middle dot", "\xb5\xb7", {C(230), C(250)}},
          {"nearest letters: A-tilde, y-acute", "\xc3\xfd", {C('A'), C('y')}},
          {"nothing near: copyright", "\xa9", {}, true},
          {"pilcrow is not typed as 20", "\xb6", {}, true},
          {"8-bit CSI", "\x9b", {}},
      },
      Latin1());
  // The C locale's set has nothing past ASCII.
  RunCases(
      {
          {"e-acute byte", "\xe9", {}, true},
          {"UTF-8 e-acute", "\xc3\xa9", {}, true},
          {"255", "\xff", {}, true},
          {"8-bit CSI", "\x9b", {}},
      },
      Ascii());
}

// A multibyte set other than UTF-8: every character past ASCII is refused
// whole, also where its later bytes look like ASCII, and what follows is kept.
TEST(KeyDecodeMultibyte, CharactersDroppedWhole) {
  struct SetCases {
    const char* Codeset;
    std::vector<Case> Cases;
  };
  const SetCases Sets[] = {
      {"GBK",
       {{"second byte like @", "\x81\x40", {}, true},
        {"second byte past ASCII", "\xd6\xd0\xce\xc4", {}, true},
        {"then Esc sequence", "\x81\x1b[A", {X(72)}},
        {"then Enter", "\x81\r", {C(13)}}}},
      {"BIG5",
       {{"second byte like @", "\xa4\x40", {}, true},
        {"second byte like a", "\xa4\x61", {}, true}}},
      {"GB18030",
       {{"four bytes with digits", "\x81\x30\x81\x30", {}, true}, {"two", "\x81\x40", {}, true}}},
      {"EUC-JP",
       {{"two bytes", "\xa4\xa2", {}, true},
        {"three bytes", "\x8f\xb0\xa1", {}, true},
        {"kana", "\x8e\xb1", {}, true}}},
  };
  for (const SetCases& S : Sets) {
    SCOPED_TRACE(S.Codeset);
    const Charset Set = platform::testsets::Built(S.Codeset);
    RunCases(S.Cases, Set);
  }
}

TEST(KeyDecodeUnknown, DroppedWholeTextKept) {
  RunCases({
      {"unknown tilde key", "\x1b[99~", {}},
      {"bracketed paste markers", "\x1b[200~x\x1b[201~", {C('x')}},
      {"focus in", "\x1b[I", {}},
      {"unknown final", "\x1b[E", {}},
      {"unknown SS3", "\x1bOz", {}},
      {"private marker", "\x1b[?1;2c", {}},
      {"SGR mouse", "\x1b[<0;10;5M", {}},
      {"three parameters", "\x1b[1;2;3A", {}},
      {"intermediate", "\x1b[2 q", {}},
      {"big number", "\x1b[1234567~", {}},
      {"count on a letter", "\x1b[2A", {}},
      {"Ctrl with a second parameter", "\x1b[11;5^", {}},
      {"empty first parameter", "\x1b[;5D", {}},
  });
  // The brief example: the text after the sequence comes through.
  ExpectDecodes("\x1b[99~ab", {C('a'), C('b')});
}

TEST(KeyDecodeUnknown, BrokenByAControlByte) {
  RunCases({
      {"CSI then CR", "\x1b[1\r", {C(13)}},
      {"CSI then Esc sequence", "\x1b[5\x1b[A", {X(72)}},
      {"SS3 then Tab", "\x1bO\t", {C(9)}},
      {"Linux form then CR", "\x1b[[\r", {C(13)}},
      {"CSI then UTF-8", "\x1b[1\xc3\xa9", {C(130)}},
  });
}

TEST(KeyDecodeUnknown, OverLongSequences) {
  // Every length either side of what the decoder holds: Insert written with
  // leading zeros while it fits, dropped up to its final byte once it does not;
  // the text after it is kept either way.
  const int Fits = static_cast<int>(sizeof(KeyDecoder::Held));
  for (int Zeros = 0; Zeros <= 80; ++Zeros) {
    SCOPED_TRACE(Zeros);
    const std::string Seq = "\x1b[" + std::string(static_cast<std::size_t>(Zeros), '0') + "2~";
    Keys Expected = static_cast<int>(Seq.size()) <= Fits ? Keys{X(82)} : Keys{};
    Expected.push_back(C('a'));
    ExpectDecodes(Seq + "a", Expected);
  }
  // Over-long and still open: the timeout ends it, so the next key is not eaten.
  Decoder K;
  K.Feed("\x1b[" + std::string(50, ';'));
  EXPECT_TRUE(K.Waiting());
  K.Timeout();
  EXPECT_FALSE(K.Waiting());
  K.Feed("x");
  EXPECT_EQ(Show(K.Out), Show({C('x')}));

  // A control byte ends it too, and counts as itself.
  ExpectDecodes("\x1b[" + std::string(50, '5') + "\r" + "q", {C(13), C('q')});
  // A new Esc inside it starts a sequence of its own.
  ExpectDecodes("\x1b[" + std::string(50, '5') + "\x1b[B", {X(80)});
}

// Random input from a fixed seed: whatever arrives, the decoder only ever
// yields valid keys, chunking makes no difference and nothing is left waiting
// after a timeout.
TEST(KeyDecodeProperty, RandomStreams) {
  const std::set<int> PcScanCodes = [] {
    std::set<int> S = {15, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
    for (int I = 59; I <= 68; ++I) S.insert(I);
    for (int I = 84; I <= 113; ++I) S.insert(I);
    for (int I = 115; I <= 119; ++I) S.insert(I);
    for (int I = 132; I <= 141; ++I) S.insert(I);
    for (int I : {145, 146, 147, 151, 152, 153, 155, 157, 159, 160, 161, 162, 163}) S.insert(I);
    return S;
  }();
  // Bytes that reach the decoder's deeper states more often than chance would.
  const std::string Likely =
      "\x1b\x1b\x1b[[[OOO0123456789;;;~~^$ABCDHFPZMa\t\r\x7f\x08]]P_^X\x07\x18\\";
  const Charset Gbk = platform::testsets::Built("GBK");
  std::mt19937 Rng(437);
  for (int Round = 0; Round < 3000; ++Round) {
    const Charset& Set = Round % 4 == 1 ? Latin1() : Round % 4 == 3 ? Gbk : Utf8();
    const std::uint8_t Erase = Round % 3 == 0 ? 8 : 127;
    const std::size_t Len = Rng() % 120;
    std::string Bytes;
    std::vector<bool> TimeoutAfter;
    for (std::size_t I = 0; I < Len; ++I) {
      const unsigned Pick = Rng() % 4;
      if (Pick == 0) {
        Bytes += static_cast<char>(Rng() % 256);
      } else if (Pick == 1) {
        Bytes += static_cast<char>(0x80 + Rng() % 0x80);
      } else {
        Bytes += Likely[Rng() % Likely.size()];
      }
      TimeoutAfter.push_back(Rng() % 16 == 0);
    }

    // Fed in random chunks, timeouts only between chunks ...
    Decoder Chunked(Set, Erase);
    std::size_t Start = 0;
    while (Start < Len) {
      std::size_t End = Start + 1 + Rng() % 9;
      if (End > Len) End = Len;
      for (std::size_t I = Start; I + 1 < End; ++I) TimeoutAfter[I] = false;
      Chunked.Feed(Bytes.substr(Start, End - Start));
      ASSERT_GE(Chunked.D.HeldLen, 0);
      ASSERT_LE(Chunked.D.HeldLen, static_cast<int>(sizeof(Chunked.D.Held)));
      if (TimeoutAfter[End - 1]) Chunked.Timeout();
      Start = End;
    }
    Chunked.Timeout();
    EXPECT_FALSE(Chunked.Waiting());

    // ... gives what byte-at-a-time feeding with the same timeouts gives.
    Decoder Single(Set, Erase);
    for (std::size_t I = 0; I < Len; ++I) {
      Single.Feed(Bytes.substr(I, 1));
      if (TimeoutAfter[I]) Single.Timeout();
    }
    Single.Timeout();
    ASSERT_EQ(Show(Chunked.Out), Show(Single.Out)) << "round " << Round;
    ASSERT_EQ(Chunked.D.Refused, Single.D.Refused) << "round " << Round;

    for (const DecodedKey& K : Chunked.Out) {
      if (K.Extended) {
        ASSERT_TRUE(PcScanCodes.count(K.Code)) << "scan " << int(K.Code) << " round " << Round;
      } else {
        ASSERT_NE(K.Code, 0) << "round " << Round;
        if (Erase == 127) {
          ASSERT_NE(K.Code, 127) << "round " << Round;
        }
      }
    }
  }
}

}  // namespace
