// Character sets for tests, built once each through iconv, by the names
// nl_langinfo(CODESET) gives them.
#pragma once
#include "platform/charset.h"

namespace platform::testsets {

inline Charset Built(const char* Codeset) {
  Charset Set;
  BuildCharset(Set, Codeset);
  return Set;
}

inline const Charset& Utf8() {
  static const Charset Set = Built("UTF-8");
  return Set;
}

// The C locale's set.
inline const Charset& Ascii() {
  static const Charset Set = Built("ANSI_X3.4-1968");
  return Set;
}

inline const Charset& Latin1() {
  static const Charset Set = Built("ISO-8859-1");
  return Set;
}

}  // namespace platform::testsets
