// A text of 0 to N single-byte characters (code page 437), N fixed per variable.
#pragma once
#include <cstdint>
#include <string_view>

namespace console {

// A writable view of a bounded text: where its bytes and length live, and its capacity.
struct TextRef {
  std::uint8_t* Chars;
  std::uint8_t* Length;
  int Capacity;
};

template <int N>
struct BoundedText {
  static_assert(N >= 1 && N <= 255);
  static constexpr int Capacity = N;
  std::uint8_t Length;
  std::uint8_t Chars[N];

  TextRef Ref() { return {Chars, &Length, N}; }
  std::string_view View() const { return {reinterpret_cast<const char*>(Chars), Length}; }
};

inline std::string_view ViewOf(TextRef T) {
  return {reinterpret_cast<const char*>(T.Chars), *T.Length};
}

// Stores the first Capacity characters of Text.
inline void SetText(TextRef T, std::string_view Text) {
  std::size_t N = Text.size() < static_cast<std::size_t>(T.Capacity)
                      ? Text.size()
                      : static_cast<std::size_t>(T.Capacity);
  for (std::size_t I = 0; I < N; ++I) T.Chars[I] = static_cast<std::uint8_t>(Text[I]);
  *T.Length = static_cast<std::uint8_t>(N);
}

}  // namespace console
