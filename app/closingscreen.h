// The closing screen: how to send the application file to the network.
#pragma once

namespace app {

void ShowClosingScreen();

}  // namespace app
