#include "bench/ptysession.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "tests/support/readfile.h"

namespace bench {

namespace {

// How long the program may take to end once the last key is sent.
constexpr int EndMs = 5000;

double MsSince(const timespec& T0) {
  timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<double>(Now.tv_sec - T0.tv_sec) * 1e3 +
         static_cast<double>(Now.tv_nsec - T0.tv_nsec) / 1e6;
}

constexpr int TermCols = 80;
constexpr int TermRows = 25;

struct Snapshot {
  double Ms;
  termmodel::ModelScreen Screen;
};

// Reads what the program writes until it has been quiet for QuietMs, or
// nothing came within FirstMs, or the terminal's far side closed. Feeds the
// model; with Snaps, keeps the screen after every read; with Raw, the bytes.
std::size_t Collect(int Fd, termmodel::TermModel& T, int FirstMs, int QuietMs, const timespec& T0,
                    std::vector<Snapshot>* Snaps, bool& Closed, std::string* Raw = nullptr) {
  std::size_t Got = 0;
  double Start = MsSince(T0);
  char Buf[65536];
  for (;;) {
    int Timeout = QuietMs;
    if (Got == 0) {
      double Left = FirstMs - (MsSince(T0) - Start);
      if (Left <= 0) return Got;
      Timeout = static_cast<int>(Left) + 1;
    }
    pollfd P{Fd, POLLIN, 0};
    int R = poll(&P, 1, Timeout);
    if (R < 0) {
      if (errno == EINTR) continue;
      Closed = true;
      return Got;
    }
    if (R == 0) {
      if (Got > 0) return Got;
      continue;  // the first-byte deadline is checked above
    }
    ssize_t N = read(Fd, Buf, sizeof Buf);
    if (N > 0) {
      termmodel::FeedModel(T, std::string_view(Buf, static_cast<std::size_t>(N)));
      Got += static_cast<std::size_t>(N);
      if (Raw != nullptr) Raw->append(Buf, static_cast<std::size_t>(N));
      if (Snaps != nullptr) {
        Snaps->push_back({MsSince(T0), {}});
        termmodel::ReadScreen(T, Snaps->back().Screen);
      }
      continue;
    }
    if (N < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    Closed = true;  // EIO: every holder of the terminal's far side has closed it
    return Got;
  }
}

void SendKey(int Fd, const std::string& Key) {
  std::size_t Done = 0;
  while (Done < Key.size()) {
    ssize_t N = write(Fd, Key.data() + Done, Key.size() - Done);
    if (N > 0) {
      Done += static_cast<std::size_t>(N);
    } else if (N < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

void RemoveDirectory(const std::string& Dir) {
  if (DIR* D = opendir(Dir.c_str())) {
    while (dirent* E = readdir(D)) {
      std::string N = E->d_name;
      if (N != "." && N != "..") unlink((Dir + "/" + N).c_str());
    }
    closedir(D);
  }
  rmdir(Dir.c_str());
}

// CPU time the process has had so far, from the scheduler's own count.
double CpuSoFarMs(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/schedstat");
  unsigned long long Ns = 0;
  if (!(In >> Ns)) return -1;
  return static_cast<double>(Ns) / 1e6;
}

// The program's own peak resident memory so far (VmHWM): unlike wait4's
// figure it starts at the exec, not at the copy of this process.
long PeakSoFarKb(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind("VmHWM:", 0) == 0) return std::atol(Line.c_str() + 6);
  }
  return -1;
}

[[noreturn]] void ExecProgram(const SessionSetup& S, const char* Dir) {
  if (chdir(Dir) != 0) _exit(126);
  setenv("TERM", S.Term.c_str(), 1);
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  unsetenv("COLORTERM");
  std::vector<char*> Args;
  for (const std::string& A : S.Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  execv(Args[0], Args.data());
  _exit(127);
}

}  // namespace

void RunSession(const SessionSetup& S, SessionResult& R) {
  R = SessionResult{};
  R.ReadyMs = -1;
  R.ExitCode = -1;
  R.StartCpuMs = -1;
  R.StartPeakKb = -1;

  char Dir[] = "/tmp/nlkbench.XXXXXX";
  if (mkdtemp(Dir) == nullptr) {
    R.Problem = "cannot make a temporary directory";
    return;
  }
  // The child starts as a copy of this process, and its peak memory counts
  // from there: give back what earlier runs left on the heap.
  malloc_trim(0);

  winsize W{};
  W.ws_row = TermRows;
  W.ws_col = TermCols;
  timespec T0;
  clock_gettime(CLOCK_MONOTONIC, &T0);
  int Master = -1;
  pid_t Pid = forkpty(&Master, nullptr, nullptr, &W);
  if (Pid < 0) {
    R.Problem = "forkpty failed";
    RemoveDirectory(Dir);
    return;
  }
  if (Pid == 0) ExecProgram(S, Dir);
  fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);

  termmodel::TermModel Live{};
  termmodel::OpenModel(Live, TermCols, TermRows, S.ModelBce);
  bool Closed = false;
  std::vector<Snapshot> Snaps;
  std::string* StartRaw = S.KeepOutput ? &R.StartOutput : nullptr;
  R.StartBytes = Collect(Master, Live, S.StartMs, S.QuietMs, T0, &Snaps, Closed, StartRaw);
  termmodel::ReadScreen(Live, R.StartScreen);
  // A slow start (under valgrind, say) may pause longer than the quiet time
  // before its screen is complete: wait on for what it must show.
  auto Ready = [&] {
    for (const std::string& Text : S.ReadyTexts) {
      if (!termmodel::ScreenShows(R.StartScreen, Text)) return false;
    }
    return true;
  };
  while (!Ready() && !Closed && MsSince(T0) < S.StartMs) {
    int Left = S.StartMs - static_cast<int>(MsSince(T0));
    std::size_t More = Collect(Master, Live, Left, S.QuietMs, T0, &Snaps, Closed, StartRaw);
    if (More == 0) break;
    R.StartBytes += More;
    termmodel::ReadScreen(Live, R.StartScreen);
  }
  for (const Snapshot& Snap : Snaps) {
    if (termmodel::SameCells(Snap.Screen, R.StartScreen)) {
      R.ReadyMs = Snap.Ms;
      break;
    }
  }
  Snaps.clear();
  Snaps.shrink_to_fit();
  if (!Closed) {
    R.StartCpuMs = CpuSoFarMs(Pid);
    R.StartPeakKb = PeakSoFarKb(Pid);
  }
  for (const std::string& Text : S.ReadyTexts) {
    if (!termmodel::ScreenShows(R.StartScreen, Text)) {
      R.ReadyMs = -1;
      R.Problem = "the first screen never showed \"" + Text + "\"";
    }
  }

  std::size_t Keep = 0;
  R.MarkCpuMs.assign(S.MarkAfter.size(), -1);
  R.MarkPeakKb.assign(S.MarkAfter.size(), -1);
  std::size_t Mark = 0;
  for (std::size_t I = 0; I < S.Keys.size() && !Closed; ++I) {
    SendKey(Master, S.Keys[I]);
    std::string* Raw = nullptr;
    if (S.KeepOutput) Raw = &R.StepOutput.emplace_back();
    R.StepBytes.push_back(Collect(Master, Live, S.AnswerMs, S.QuietMs, T0, nullptr, Closed, Raw));
    if (Mark < S.MarkAfter.size() && S.MarkAfter[Mark] == static_cast<int>(I)) {
      if (!Closed) {
        R.MarkCpuMs[Mark] = CpuSoFarMs(Pid);
        R.MarkPeakKb[Mark] = PeakSoFarKb(Pid);
      }
      ++Mark;
    }
    if (Keep < S.KeepAfter.size() && S.KeepAfter[Keep] == static_cast<int>(I)) {
      R.KeptScreens.emplace_back();
      termmodel::ReadScreen(Live, R.KeptScreens.back());
      ++Keep;
    }
  }
  if (R.StepBytes.size() < S.Keys.size() && R.Problem.empty()) {
    R.Problem = "the program ended after " + std::to_string(R.StepBytes.size()) + " of " +
                std::to_string(S.Keys.size()) + " keys";
  }
  // Whatever comes after the last key's answer, up to the end.
  while (!Closed) {
    std::string* Raw = S.KeepOutput ? &R.EndOutput : nullptr;
    if (Collect(Master, Live, EndMs, S.QuietMs, T0, nullptr, Closed, Raw) == 0) break;
  }
  R.Ended = Closed;

  int Status = 0;
  rusage Use{};
  if (!Closed) {
    if (R.Problem.empty()) R.Problem = "the program did not end after the last key";
    kill(Pid, SIGKILL);
  }
  while (wait4(Pid, &Status, 0, &Use) < 0 && errno == EINTR) {
  }
  close(Master);
  if (WIFEXITED(Status)) R.ExitCode = WEXITSTATUS(Status);
  R.CpuMs = static_cast<double>(Use.ru_utime.tv_sec + Use.ru_stime.tv_sec) * 1e3 +
            static_cast<double>(Use.ru_utime.tv_usec + Use.ru_stime.tv_usec) / 1e3;
  R.PeakRssKb = Use.ru_maxrss;
  if (S.StrictModel) R.ModelFault = termmodel::FirstUnknown(Live);
  termmodel::CloseModel(Live);
  if (!S.ReadBack.empty())
    R.FileFound = testsupport::ReadWholeFile(std::string(Dir) + "/" + S.ReadBack, R.File);
  RemoveDirectory(Dir);
}

bool MakeAbsolute(std::string& Path) {
  char* Full = realpath(Path.c_str(), nullptr);
  if (Full == nullptr) return false;
  Path = Full;
  std::free(Full);
  return true;
}

}  // namespace bench
