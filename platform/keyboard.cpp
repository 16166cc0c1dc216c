/*
 * Splits decoded keys into BIOS codes and hands out one per read, waiting on the host only when
 * the queue is empty; the break and lost flags can end a read without a code.
 */
#include "platform/keyboard.h"

#include <csignal>
#include <deque>
#include <vector>

#include "platform/host.h"

namespace platform {

namespace {
volatile std::sig_atomic_t BreakFlag = 0;
volatile std::sig_atomic_t LostFlag = 0;
// Codes as the BIOS hands them out: an extended key is queued as 0, scan code.
std::deque<std::uint8_t> Codes;
std::vector<DecodedKey> Incoming;
}  // namespace

bool BreakPending() {
  return BreakFlag != 0;
}
void RaiseBreak() {
  BreakFlag = 1;
}
void ClearBreak() {
  BreakFlag = 0;
}
void RaiseLost() {
  LostFlag = 1;
}
bool LostPending() {
  return LostFlag != 0;
}

void QueueKey(DecodedKey Key) {
  if (Key.Extended) Codes.push_back(0);
  Codes.push_back(Key.Code);
}

unsigned QueuedCodes() {
  return static_cast<unsigned>(Codes.size());
}

void DropTypeAhead() {
  Codes.clear();
}

void ResetKeyboard() {
  Codes.clear();
  BreakFlag = 0;
  LostFlag = 0;
}

KeyWait ReadKeyCode(std::uint8_t& Code) {
  while (Codes.empty()) {
    if (BreakFlag) return KeyWait::Break;
    if (LostFlag) return KeyWait::Lost;
    Incoming.clear();
    KeyWait W = WaitHostKeys(Incoming);
    for (const DecodedKey& K : Incoming) QueueKey(K);
    // Latched, so a later read that finds the queue empty does not wait on the host again.
    if (W == KeyWait::Lost) RaiseLost();
    if (W != KeyWait::Key) return W;
  }
  // Break overtakes codes already queued and leaves them there, while a pending Lost lets them be
  // read first.
  if (BreakFlag) return KeyWait::Break;
  Code = Codes.front();
  Codes.pop_front();
  return KeyWait::Key;
}

}  // namespace platform
