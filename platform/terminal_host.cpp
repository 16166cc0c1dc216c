// The terminal as the machine's host: the seam's procedures for the program.
#include <ctime>

#include "platform/host.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace platform {

namespace {
bool Running = false;
}  // namespace

bool StartHost() {
  // A repeated start leaves the video state alone; after a failed one Running is still false, so
  // the next call tries again.
  if (Running) return true;
  ResetVideo();
  Running = terminal::Start();
  return Running;
}

void RefreshHost() {
  terminal::Refresh();
}

void ShutDownHost() {
  terminal::ShutDown();
  Running = false;
}

KeyWait WaitHostKeys(std::vector<DecodedKey>& Keys) {
  return terminal::WaitKeys(Keys);
}

void HostToneOn(unsigned Hz) {
  terminal::Tone(Hz);
}

void HostToneOff() {
  terminal::ToneOff();
}

void HostWaitMs(unsigned Ms) {
  // Nanoseconds must stay below one billion: 1500 ms becomes 1 s and 500000000 ns.
  timespec Left{static_cast<time_t>(Ms / 1000), static_cast<long>(Ms % 1000) * 1000000L};
  // A signal cuts the sleep short and leaves the remainder in Left, so the loop sleeps only what
  // is still owed.
  while (nanosleep(&Left, &Left) != 0) {
  }
}

}  // namespace platform
