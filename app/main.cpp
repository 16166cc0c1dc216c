// The entry point. --version and --help are answered here, before the console
// takes the terminal, so they work from a script or a pipe; every other
// argument is ignored and the program starts as without arguments.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/sequence.h"

namespace {

constexpr char VersionText[] = "nlkapp " NLK_VERSION "\n";

constexpr char HelpText[] =
    "Usage: nlkapp [--help | --version]\n"
    "\n"
    "The Northlink Application Generator. Asks the sysop of a bulletin-board\n"
    "system the questions of an application to join the Northlink network, or\n"
    "to upgrade a membership, on a colour text screen of 80 x 25, and writes the\n"
    "answers to NLK.APP in the current directory. Any other argument is ignored.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0    NLK.APP written and the closing screen ended with Enter\n"
    "  1    no usable terminal (standard input and output must be a terminal\n"
    "       that can address the cursor)\n"
    "  255  Ctrl-C, a hang-up or termination signal, or the terminal went away\n"
    "  N    NLK.APP could not be written: 2 file not found, 3 path not found,\n"
    "       4 too many open files, 5 access denied, 29 other failure of the\n"
    "       system, 33 lock violation (another run saving the same file),\n"
    "       101 disk full, 162 device failure\n"
    "\n"
    "Environment:\n"
    "  TERM                    the terminal type, whose terminfo entry gives the\n"
    "                          colours and cursor addressing\n"
    "  COLORTERM               truecolor or 24bit: the exact colours of the PC\n"
    "  NO_COLOR                set and not empty: no colour\n"
    "  TMUX, XTERM_VERSION     inside tmux or xterm: 16 colours whatever the entry\n"
    "  STY                     inside GNU screen: the entry's colours, no 24-bit\n"
    "  LC_ALL, LC_CTYPE, LANG  the character set of glyphs and typed characters\n"
    "\n"
    "The keys are described in nlkapp(1).\n";

// Exit code 0, or 1 with a line on standard error when standard output cannot
// take the text (a closed pipe, a full disk).
int Answer(const char* Text) {
  if (std::fputs(Text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "nlkapp: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int I = 1; I < argc; ++I) {
    const char* Arg = argv[I];
    if (std::strcmp(Arg, "--") == 0) break;
    if (std::strcmp(Arg, "--version") == 0 || std::strcmp(Arg, "-V") == 0) {
      return Answer(VersionText);
    }
    if (std::strcmp(Arg, "--help") == 0 || std::strcmp(Arg, "-h") == 0) return Answer(HelpText);
  }
  app::RunProgram();
}
