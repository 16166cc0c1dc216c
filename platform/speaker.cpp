/*
 * Passes tones and waits to the host; until it starts, only waits act.
 */
#include "platform/speaker.h"

#include "platform/host.h"

namespace platform {

void Tone(unsigned Hz) {
  HostToneOn(Hz);
}

void ToneOff() {
  HostToneOff();
}

void WaitMs(unsigned Ms) {
  HostWaitMs(Ms);
}

}  // namespace platform
