/*
 * Answers the platform seam from memory: key waits take steps from a scripted queue, while tones
 * and timed waits are only logged. The test-facing functions and the seam's procedures share the
 * same file-level variables, without a lock, so a process has one script at a time. Start empties
 * everything, so steps and settings go in after it. StartHost calls Start only when the test has
 * not, and so keeps a script prepared beforehand.
 */
#include "tests/support/scripted.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <deque>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace platform::scripted {

namespace {

enum class StepKind : std::uint8_t { Key, Break, Lost };
struct Step {
  StepKind Kind;
  DecodedKey Key;
};

std::deque<Step> Script;
std::string Fallback;
// Index of the next fallback key. It stays below Fallback.size() because SetFallbackKeys sets it
// to 0 and WaitHostKeys wraps it.
std::size_t FallbackNext = 0;
bool DumpAtExit = false;
std::vector<SpeakerEvent> Speaker;
std::vector<KeyWaitView> Waits;
void (*WaitHook)() = nullptr;
// Dropped again by ShutDownHost, so a later StartHost in the same process starts afresh.
bool Started = false;

}  // namespace

void Start() {
  Started = true;
  ResetVideo();
  ResetKeyboard();
  Script.clear();
  Fallback.clear();
  FallbackNext = 0;
  DumpAtExit = false;
  Speaker.clear();
  Waits.clear();
  WaitHook = nullptr;
}

void PushKey(std::uint8_t Code) {
  Script.push_back({StepKind::Key, {false, Code}});
}
void PushKeys(std::string_view Codes) {
  for (char C : Codes) PushKey(static_cast<std::uint8_t>(C));
}
void PushExtended(std::uint8_t ScanCode) {
  Script.push_back({StepKind::Key, {true, ScanCode}});
}
// The bytes 0, 72, 13 become extended key 72, then plain key 13. A 0 in last place has no partner
// and goes in as plain key 0.
void PushCodeStream(const std::uint8_t* Codes, std::size_t Count) {
  for (std::size_t I = 0; I < Count; ++I) {
    if (Codes[I] == 0 && I + 1 < Count) {
      PushExtended(Codes[++I]);
    } else {
      PushKey(Codes[I]);
    }
  }
}
void PushBreak() {
  Script.push_back({StepKind::Break, {}});
}
void PushLost() {
  Script.push_back({StepKind::Lost, {}});
}
void SetFallbackKeys(std::string_view Codes) {
  Fallback = Codes;
  FallbackNext = 0;
}
// Breaks and losses still in the script count too; fallback keys do not.
std::size_t KeysLeft() {
  return Script.size();
}
void SetDumpAtExit(bool On) {
  DumpAtExit = On;
}

const std::vector<SpeakerEvent>& SpeakerLog() {
  return Speaker;
}
void ClearSpeakerLog() {
  Speaker.clear();
}
const std::vector<KeyWaitView>& KeyWaits() {
  return Waits;
}
void SetKeyWaitHook(void (*Hook)()) {
  WaitHook = Hook;
}

std::string RowText(int Row) {
  std::string S;
  for (int X = 0; X < ScreenCols; ++X) S += static_cast<char>(CellChar(X, Row - 1));
  return S;
}

std::string RowTrimmed(int Row) {
  std::string S = RowText(Row);
  while (!S.empty() && S.back() == ' ') S.pop_back();
  return S;
}

std::uint8_t CharAt(int Col, int Row) {
  return CellChar(Col - 1, Row - 1);
}
std::uint8_t AttrAt(int Col, int Row) {
  return CellAttr(Col - 1, Row - 1);
}

}  // namespace platform::scripted

// The seam's procedures, played by the script.
namespace platform {

using namespace scripted;

bool StartHost() {
  if (!Started) Start();
  return true;
}

void RefreshHost() {}

void HostToneOn(unsigned Hz) {
  Speaker.push_back({SpeakerEvent::ToneOn, Hz});
}
void HostToneOff() {
  Speaker.push_back({SpeakerEvent::ToneOff, 0});
}
void HostWaitMs(unsigned Ms) {
  Speaker.push_back({SpeakerEvent::Wait, Ms});
}
// Really waits: the save's turn is taken among real processes.
void HostPauseMs(unsigned Ms) {
  timespec Left{static_cast<time_t>(Ms / 1000), static_cast<long>(Ms % 1000) * 1000000L};
  while (nanosleep(&Left, &Left) != 0 && errno == EINTR) {
  }
}

KeyWait WaitHostKeys(std::vector<DecodedKey>& Keys) {
  // The cursor is logged and the hook run before the script is looked at, so a hook may push the
  // very key that answers this wait.
  Waits.push_back({CursorX, CursorY, CursorStartLine, CursorEndLine});
  if (WaitHook != nullptr) WaitHook();
  if (Script.empty()) {
    if (Fallback.empty()) return KeyWait::Lost;
    Keys.push_back({false, static_cast<std::uint8_t>(Fallback[FallbackNext])});
    // Wraps round: the fallback "ab" gives a, b, a.
    FallbackNext = (FallbackNext + 1) % Fallback.size();
    return KeyWait::Key;
  }
  Step S = Script.front();
  Script.pop_front();
  switch (S.Kind) {
    case StepKind::Key:
      Keys.push_back(S.Key);
      return KeyWait::Key;
    case StepKind::Break:
      RaiseBreak();
      return KeyWait::Break;
    case StepKind::Lost:
      return KeyWait::Lost;
  }
  return KeyWait::Lost;
}

void ShutDownHost() {
  Started = false;
  if (!DumpAtExit) return;
  std::string Out;
  for (int Row = 1; Row <= ScreenRows; ++Row) Out += RowTrimmed(Row) + "\n";
  for (std::size_t Done = 0; Done < Out.size();) {
    ssize_t N = write(STDERR_FILENO, Out.data() + Done, Out.size() - Done);
    // A short write goes on from Done; a failed one ends the dump, so a closed standard error
    // cannot make this loop forever.
    if (N <= 0) break;
    Done += static_cast<std::size_t>(N);
  }
}

}  // namespace platform
