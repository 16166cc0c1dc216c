// The in-process cost of one key at the field editor and at line input, on
// the scripted host, for sessions of 100 to 10,000 keys: per_key must stay
// flat as the session grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/boundedtext.h"
#include "console/console.h"
#include "platform/scancodes.h"
#include "tests/support/scripted.h"
#include "toolkit/fieldedit.h"

namespace {

constexpr std::uint8_t Backspace = 8;
constexpr std::uint8_t Enter = 13;

constexpr std::string_view Letters = "abcdefghijklmnopqrst";

console::BoundedText<255> Text;

void StartHost() {
  platform::scripted::Start();
  console::ResetConsole();
  console::OpenConsole();
}

// Keys - 1 editing keys that never leave the field, then Enter: each round
// types, goes home and along, to the end, and takes it all back.
void PushFieldSession(int Keys) {
  int Left = Keys - 1;
  constexpr int Round = static_cast<int>(2 * Letters.size()) + 5;
  for (; Left >= Round; Left -= Round) {
    platform::scripted::PushKeys(Letters);
    platform::scripted::PushExtended(platform::scan::Home);
    for (int I = 0; I < 3; ++I) platform::scripted::PushExtended(platform::scan::Right);
    platform::scripted::PushExtended(platform::scan::End);
    for (std::size_t I = 0; I < Letters.size(); ++I) platform::scripted::PushKey(Backspace);
  }
  platform::scripted::PushKeys(Letters.substr(0, static_cast<std::size_t>(Left)));
  platform::scripted::PushKey(Enter);
}

// Keys - 1 keys at line input, then Enter: each round types a stretch and
// rubs it out again.
void PushLineSession(int Keys) {
  int Left = Keys - 1;
  constexpr int Round = static_cast<int>(2 * Letters.size());
  for (; Left >= Round; Left -= Round) {
    platform::scripted::PushKeys(Letters);
    for (std::size_t I = 0; I < Letters.size(); ++I) platform::scripted::PushKey(Backspace);
  }
  platform::scripted::PushKeys(Letters.substr(0, static_cast<std::size_t>(Left)));
  platform::scripted::PushKey(Enter);
}

// What both sessions leave: the letters of the last, unfinished round.
std::string_view Leftover(int Keys, int Round) {
  return Letters.substr(0, static_cast<std::size_t>((Keys - 1) % Round));
}

// Every timed iteration covers this many keys, in sessions of the length
// under test, so the pause around the script's set-up weighs the same on all.
constexpr int KeysPerIteration = 10000;

int SessionsFor(int Keys) {
  return Keys >= KeysPerIteration ? 1 : KeysPerIteration / Keys;
}

void Finish(benchmark::State& State, int Keys, int Round) {
  if (platform::scripted::KeysLeft() != 0 || Text.View() != Leftover(Keys, Round)) {
    State.SkipWithError("the session did not end as scripted");
  }
  State.counters["per_key"] =
      benchmark::Counter(Keys * SessionsFor(Keys), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void EditFieldPerKey(benchmark::State& State) {
  const int Keys = static_cast<int>(State.range(0));
  const int Sessions = SessionsFor(Keys);
  for (auto _ : State) {
    State.PauseTiming();
    StartHost();
    for (int I = 0; I < Sessions; ++I) PushFieldSession(Keys);
    State.ResumeTiming();
    for (int I = 0; I < Sessions; ++I) {
      // The description's field: 72 cells at column 2 of row 17, shaded fill.
      toolkit::EditField(Text.Ref(), 72, 72, 2, 17, 'T', 176);
    }
  }
  Finish(State, Keys, static_cast<int>(2 * Letters.size()) + 5);
}

void ReadLinePerKey(benchmark::State& State) {
  const int Keys = static_cast<int>(State.range(0));
  const int Sessions = SessionsFor(Keys);
  for (auto _ : State) {
    State.PauseTiming();
    StartHost();
    for (int I = 0; I < Sessions; ++I) PushLineSession(Keys);
    State.ResumeTiming();
    for (int I = 0; I < Sessions; ++I) {
      console::MoveCursor(1, 5);
      console::ReadLine(Text.Ref());
    }
  }
  Finish(State, Keys, static_cast<int>(2 * Letters.size()));
}

// Medians of several repetitions: the machine may be busy with other work.
BENCHMARK(EditFieldPerKey)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(ReadLinePerKey)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
