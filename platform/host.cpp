/*
 * Remembers which host was started, so that refresh and shutdown reach that one and do nothing
 * while none is.
 */
#include "platform/host.h"

#include "platform/terminal.h"
#include "platform/video.h"

namespace platform {

namespace scripted {
void ShutDownScripted();
}

HostKind Host = HostKind::None;

bool StartTerminal() {
  ResetVideo();
  if (!terminal::Start()) return false;
  // Set only after success, so a failed first start leaves nothing to shut down.
  Host = HostKind::Terminal;
  return true;
}

void Refresh() {
  if (Host == HostKind::Terminal) terminal::Refresh();
}

void ShutDown() {
  if (Host == HostKind::Terminal) terminal::ShutDown();
  if (Host == HostKind::Scripted) scripted::ShutDownScripted();
}

}  // namespace platform
