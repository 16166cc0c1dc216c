// The PC speaker and the millisecond wait.
#pragma once

namespace platform {

// Starts (or changes the pitch of) a tone that lasts until ToneOff.
void Tone(unsigned Hz);
void ToneOff();
void WaitMs(unsigned Ms);

}  // namespace platform
