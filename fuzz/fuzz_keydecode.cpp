// Any byte stream, cut anywhere, with the Esc timer running out anywhere:
// only valid keys come out, and nothing hangs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/keydecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2) return 0;
  platform::KeyDecoder D;
  platform::ResetDecoder(D, Data[0] & 1 ? 127 : 8, (Data[0] & 2) != 0);
  std::vector<platform::DecodedKey> Keys;
  std::size_t At = 1;
  while (At < Size) {
    // One control byte: how many bytes come in this read, and whether the
    // timer runs out after it.
    std::uint8_t Ctl = Data[At++];
    std::size_t Chunk = 1 + (Ctl & 0x0F);
    if (Chunk > Size - At) Chunk = Size - At;
    platform::DecodeBytes(D, Data + At, Chunk, Keys);
    At += Chunk;
    if ((Ctl & 0x10) && platform::DecoderWaiting(D)) platform::DecodeTimeout(D, Keys);
  }
  platform::DecodeTimeout(D, Keys);
  if (platform::DecoderWaiting(D)) std::abort();
  for (const platform::DecodedKey& K : Keys) {
    if (K.Code == 0) std::abort();  // a plain 0 would read as the start of an extended key
  }
  return 0;
}
