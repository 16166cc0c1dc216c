// The floor of the per-key CPU figures: in raw mode, reads one key and writes
// one byte, until Enter. What is left is the kernel's work of carrying a key
// through the pseudo-terminal and waking a program, which no program avoids.
#include <termios.h>
#include <unistd.h>

int main() {
  termios Saved;
  if (tcgetattr(STDIN_FILENO, &Saved) != 0) return 1;
  termios Raw = Saved;
  cfmakeraw(&Raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &Raw);
  // Ready: the benchmark sends the first key once it sees this.
  static const char Ready[] = "echo floor";
  if (write(STDOUT_FILENO, Ready, sizeof Ready - 1) < 0) return 1;
  char Key;
  while (read(STDIN_FILENO, &Key, 1) == 1 && Key != '\r') {
    if (write(STDOUT_FILENO, ".", 1) != 1) break;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
  return 0;
}
