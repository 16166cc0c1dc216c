// Any byte stream, cut anywhere, with the Esc timer running out anywhere:
// only valid keys come out, nothing hangs, and how the bytes were cut into
// reads makes no difference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/keydecode.h"
#include "tests/support/charsets.h"

namespace {

bool SameKeys(const std::vector<platform::DecodedKey>& A,
              const std::vector<platform::DecodedKey>& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    if (A[I].Extended != B[I].Extended || A[I].Code != B[I].Code) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2) return 0;
  const std::uint8_t Erase = Data[0] & 1 ? 127 : 8;
  // Every kind of set: UTF-8, one byte per character, another multibyte one.
  static const platform::Charset Gbk = platform::testsets::Built("GBK");
  const platform::Charset& Set = Data[0] & 2   ? platform::testsets::Utf8()
                                 : Data[0] & 4 ? Gbk
                                               : platform::testsets::Latin1();
  platform::KeyDecoder D, Single;
  platform::ResetDecoder(D, Erase, Set);
  platform::ResetDecoder(Single, Erase, Set);
  std::vector<platform::DecodedKey> Keys, SingleKeys;
  std::size_t At = 1;
  while (At < Size) {
    // One control byte: how many bytes come in this read, and whether the
    // timer runs out after it.
    std::uint8_t Ctl = Data[At++];
    std::size_t Chunk = 1 + (Ctl & 0x0F);
    if (Chunk > Size - At) Chunk = Size - At;
    platform::DecodeBytes(D, Data + At, Chunk, Keys);
    for (std::size_t I = 0; I < Chunk; ++I)
      platform::DecodeBytes(Single, Data + At + I, 1, SingleKeys);
    At += Chunk;
    if ((Ctl & 0x10) && platform::DecoderWaiting(D)) {
      platform::DecodeTimeout(D, Keys);
      platform::DecodeTimeout(Single, SingleKeys);
    }
  }
  platform::DecodeTimeout(D, Keys);
  platform::DecodeTimeout(Single, SingleKeys);
  if (platform::DecoderWaiting(D)) std::abort();
  if (!SameKeys(Keys, SingleKeys) || D.Refused != Single.Refused) std::abort();
  for (const platform::DecodedKey& K : Keys) {
    if (K.Code == 0) std::abort();  // a plain 0 would read as the start of an extended key
  }
  return 0;
}
