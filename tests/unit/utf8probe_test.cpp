// The question whether the terminal decodes UTF-8: its answer picked out of
// what the terminal sends, keys typed around it kept, and an answer that
// comes too late dropped by the key decoder, never typed.
#include "platform/utf8probe.h"

#include <gtest/gtest.h>
#include <linux/kd.h>

#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "tests/support/charsets.h"

namespace {

using platform::Utf8Answer;

struct ReplyCase {
  const char* Name;
  std::vector<std::string> Reads;  // what each read brought
  Utf8Answer Answer;               // after the last
  std::string Typed;               // kept for the decoder
};

Utf8Answer Feed(platform::Utf8ReplyReader& R, const std::string& Bytes) {
  return platform::ReadUtf8Reply(R, reinterpret_cast<const std::uint8_t*>(Bytes.data()),
                                 Bytes.size());
}

// The Linux console, where nothing is asked: its keyboard's Unicode mode
// makes it UTF-8 only where the locale names no set of its own.
TEST(ConsoleTakenAsUtf8, UnicodeKeyboardWhereTheLocaleSaysNothing) {
  const struct {
    const char* Codeset;
    int Mode;
    bool Utf8;
  } Cases[] = {
      {"ANSI_X3.4-1968", K_UNICODE, true},  // the C and POSIX locales
      {"ANSI_X3.4-1968", K_XLATE, false},
      {"ANSI_X3.4-1968", K_RAW, false},
      {"ANSI_X3.4-1968", K_MEDIUMRAW, false},
      {"ANSI_X3.4-1968", -1, false},  // off the console: the call failed
      {"ISO-8859-1", K_UNICODE, false},
      {"ISO-8859-2", K_UNICODE, false},
      {"KOI8-R", K_UNICODE, false},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(platform::ConsoleTakenAsUtf8(C.Codeset, C.Mode), C.Utf8)
        << C.Codeset << " mode " << C.Mode;
  }
}

TEST(Utf8Reply, ColumnTwoIsUtf8AndAnythingElseIsNot) {
  const ReplyCase Cases[] = {
      {"yes", {"\x1b[2;2R"}, Utf8Answer::Utf8, ""},
      {"no", {"\x1b[2;3R"}, Utf8Answer::Other, ""},
      {"no, the cursor elsewhere", {"\x1b[12;4R"}, Utf8Answer::Other, ""},
      {"yes, a byte at a time", {"\x1b", "[", "2", ";", "2", "R"}, Utf8Answer::Utf8, ""},
      {"keys typed around it",
       {"a\x1b[A\x1b[2~", "\x1b[2;2Rb\x1b"},
       Utf8Answer::Utf8,
       "a\x1b[A\x1b[2~b\x1b"},
      {"a key's Esc right before it", {"\x1b\x1b[2;3R"}, Utf8Answer::Other, "\x1b"},
      {"not yet complete", {"x\x1b[2;"}, Utf8Answer::Waiting, "x"},
      {"nothing yet", {}, Utf8Answer::Waiting, ""},
  };
  for (const ReplyCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    platform::Utf8ReplyReader R;
    platform::ResetUtf8Reply(R);
    Utf8Answer A = Utf8Answer::Waiting;
    for (const std::string& Read : C.Reads) {
      EXPECT_EQ(A, Utf8Answer::Waiting) << "answered before the last read";
      A = Feed(R, Read);
    }
    EXPECT_EQ(A, C.Answer);
    EXPECT_EQ(R.Typed, C.Typed);
  }
}

// No answer in time: what was held of one is typed after all, in order.
TEST(Utf8Reply, NeverAnsweredKeepsEveryByte) {
  platform::Utf8ReplyReader R;
  platform::ResetUtf8Reply(R);
  EXPECT_EQ(Feed(R, "n\x1b[1"), Utf8Answer::Waiting);
  platform::GiveUpUtf8Reply(R);
  EXPECT_EQ(R.Typed, "n\x1b[1");
}

// The answer after the time-out reaches the key decoder, whichever set the
// program kept: it is no key. Only row 1 would look like one (xterm's
// Shift+F3 and Alt+F3), which is why the question is asked on row 2.
TEST(Utf8Reply, LateAnswerIsNoKey) {
  for (const platform::Charset* Set :
       {&platform::testsets::Ascii(), &platform::testsets::Latin1()}) {
    for (const char* Late : {"\x1b[2;2R", "\x1b[2;3R"}) {
      platform::KeyDecoder D;
      platform::ResetDecoder(D, 127, *Set);
      std::vector<platform::DecodedKey> Keys;
      const std::string Bytes = std::string(Late) + "a";
      platform::DecodeBytes(D, reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size(),
                            Keys);
      platform::DecodeTimeout(D, Keys);
      ASSERT_EQ(Keys.size(), 1u) << Late;
      EXPECT_EQ(Keys[0].Code, 'a');
      EXPECT_FALSE(Keys[0].Extended);
    }
  }
}

}  // namespace
