#include "platform/speaker.h"

#include <ctime>

#include "platform/host.h"
#include "platform/terminal.h"

namespace platform {

namespace scripted {
void LogTone(unsigned Hz);
void LogToneOff();
void LogWait(unsigned Ms);
}  // namespace scripted

void Tone(unsigned Hz) {
  if (Host == HostKind::Terminal) terminal::Tone(Hz);
  if (Host == HostKind::Scripted) scripted::LogTone(Hz);
}

void ToneOff() {
  if (Host == HostKind::Terminal) terminal::ToneOff();
  if (Host == HostKind::Scripted) scripted::LogToneOff();
}

void WaitMs(unsigned Ms) {
  if (Host == HostKind::Scripted) {
    scripted::LogWait(Ms);
    return;
  }
  timespec Left{static_cast<time_t>(Ms / 1000), static_cast<long>(Ms % 1000) * 1000000L};
  while (nanosleep(&Left, &Left) != 0) {
  }
}

}  // namespace platform
