/*
 * Splits the terminal's input into a cursor report and typed bytes, and turns the report's column
 * into an answer. ReadUtf8Reply grows Held while Continues accepts each byte. That state lives in
 * the reader, so a report may arrive split over several calls.
 */
#include "platform/utf8probe.h"

#include <linux/kd.h>
#include <strings.h>

namespace platform {

namespace {

// The report: ESC [ row ; column R.
constexpr std::size_t ReportCap = 16;

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// Whether Held, with B after it, can still become a report.
bool Continues(const std::string& Held, char B) {
  if (Held.empty()) return B == '\x1b';
  if (Held.size() == 1) return B == '[';
  // Caps Held at 16 bytes, so an endless run of digits becomes typed bytes.
  if (Held.size() >= ReportCap) return false;
  const bool HasSemicolon = Held.find(';') != std::string::npos;
  if (IsDigit(B)) return true;
  // Both numbers need a digit, so ColumnOf never meets an empty column.
  if (B == ';') return !HasSemicolon && IsDigit(Held.back());
  return B == 'R' && HasSemicolon && IsDigit(Held.back());
}

// The column of a complete report.
int ColumnOf(const std::string& Report) {
  int Column = 0;
  // Stops before the R: ESC [ 2 ; 13 R gives 1, then 13.
  for (std::size_t I = Report.find(';') + 1; I + 1 < Report.size(); ++I) {
    Column = Column * 10 + (Report[I] - '0');
  }
  return Column;
}

}  // namespace

bool NeedUtf8Question(bool LocaleUtf8, bool LinuxConsole) {
  return !LocaleUtf8 && !LinuxConsole;
}

bool ConsoleTakenAsUtf8(const char* Codeset, int KeyboardMode) {
  if (KeyboardMode != K_UNICODE || Codeset == nullptr) return false;
  for (const char* Ascii : {"ANSI_X3.4-1968", "ASCII", "US-ASCII"}) {
    if (strcasecmp(Codeset, Ascii) == 0) return true;
  }
  return false;
}

void ResetUtf8Reply(Utf8ReplyReader& R) {
  R.Held.clear();
  R.Typed.clear();
}

Utf8Answer ReadUtf8Reply(Utf8ReplyReader& R, const std::uint8_t* Bytes, std::size_t Count) {
  for (std::size_t I = 0; I < Count; ++I) {
    const char B = static_cast<char>(Bytes[I]);
    if (!Continues(R.Held, B)) {
      // Not the report after all: typed, and this byte may begin it.
      R.Typed += R.Held;
      R.Held.clear();
      // Held is now empty, so only Esc passes: in ESC ESC [ 2 ; 2 R the first Esc is typed and the
      // second begins the report.
      if (!Continues(R.Held, B)) {
        R.Typed += B;
        continue;
      }
    }
    R.Held += B;
    if (B == 'R') {
      const int Column = ColumnOf(R.Held);
      R.Held.clear();
      R.Typed.append(reinterpret_cast<const char*>(Bytes + I + 1), Count - I - 1);
      return Column == 2 ? Utf8Answer::Utf8 : Utf8Answer::Other;
    }
  }
  return Utf8Answer::Waiting;
}

void GiveUpUtf8Reply(Utf8ReplyReader& R) {
  // Held goes last because its bytes came after those in Typed.
  R.Typed += R.Held;
  R.Held.clear();
}

}  // namespace platform
