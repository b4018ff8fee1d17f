// Document text from JavaScript, as the tokenizer wants it: UTF-16 units
// turned into UTF-8 with each CR LF pair and each lone CR made one LF and
// each unpaired surrogate U+FFFD. No Node-API here, so that a C++ test can
// drive every vector width this machine has.
#pragma once

#include <cstddef>

namespace nc::binding {

// The ways of converting, widest last (Neon, the one of AArch64, apart).
// Each gives the same bytes. Portable is plain C++ and runs everywhere.
enum class TextLoop { Portable, Sse2, Avx2, Avx512, Neon };

// The widest loop this build and this processor can run.
TextLoop best_text_loop();
// Whether `loop` can run here.
bool text_loop_available(TextLoop loop);

// Converts `n` units into `out`, which needs room for 3 bytes per unit and
// one more; returns the number of bytes written. `loop` must be available.
std::size_t utf16_to_clean_utf8(const char16_t* in, std::size_t n, char* out, TextLoop loop);
inline std::size_t utf16_to_clean_utf8(const char16_t* in, std::size_t n, char* out) {
  return utf16_to_clean_utf8(in, n, out, best_text_loop());
}

}  // namespace nc::binding
