// The whole questionnaire fed any keys: when it returns, the record holds
// every invariant of its fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/questionnaire.h"
#include "app/record.h"
#include "app/sequence.h"
#include "console/console.h"
#include "tests/support/scripted.h"

namespace {

// A zero byte is no mark, so a flag nobody filled in fails.
bool IsMark(std::uint8_t M) {
  return M == 'X' || M == ' ';
}

// N is deduced from each field's type, so each text is held to its own capacity; an empty one
// passes.
template <int N>
bool TextOk(const console::BoundedText<N>& T) {
  for (int I = 0; I < T.Length; ++I) {
    if (T.Chars[I] < 32) return false;  // line input stores codes 32-255 only
  }
  return T.Length <= N;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  platform::scripted::Start();
  // The fuzzer runs many inputs in one process, so the global state is reset before each, or
  // answers of one run would reach the next.
  app::ZeroProgramState();
  console::OpenConsole();
  platform::scripted::PushCodeStream(Data, Size);
  // Once the keys run out, answers that every question takes.
  platform::scripted::SetFallbackKeys("\rN");
  app::RunQuestionnaire();
  const app::ApplicationRecord& A = app::Application;
  // Only type 'U' may carry a NodeId: 'N' with a NodeId of length 3 fails the fourth test, while
  // 'U' passes it with any length.
  bool Ok = (A.ApplicationType == 'N' || A.ApplicationType == 'U') &&
            (A.QwkSupport == 'Y' || A.QwkSupport == 'N') &&
            (A.RequestedStatus == 'H' || A.RequestedStatus == 'N') &&
            (A.ApplicationType == 'U' || A.NodeId.Length == 0) && A.Description.Length <= 72;
  for (std::uint8_t M : A.ModemFlags) Ok = Ok && IsMark(M);
  Ok = Ok && TextOk(A.FullName) && TextOk(A.BbsName) && TextOk(A.CoSysopName) &&
       TextOk(A.StreetAddress) && TextOk(A.City) && TextOk(A.StateProvince) &&
       TextOk(A.PostalCode) && TextOk(A.PublicBbsNumber) && TextOk(A.HomeVoiceNumber) &&
       TextOk(A.BusinessVoiceNumber) && TextOk(A.NodeCount) && TextOk(A.BbsSoftware) &&
       TextOk(A.MailDoor) && TextOk(A.MonthsInOperation) && TextOk(A.OtherNets) &&
       TextOk(A.PreferredHub) && TextOk(A.NodeId) && TextOk(A.ApplicationDate);
  // The abort makes the fuzzer stop and report the input that broke an invariant.
  if (!Ok) std::abort();
  return 0;
}
