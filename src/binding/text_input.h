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

// The same conversion written over the units themselves, from the start of
// their memory, as long as the bytes stay behind the units not yet read
// (they do for text that is mostly ASCII: one byte for each two read).
// Returns how far it got: all `n` units, or fewer when the bytes of the next
// piece would overtake its units; the rest then goes through the copying
// form above, into memory of its own, from `units + r.units` on (never
// between a CR and an LF, or within a surrogate pair).
struct InPlaceResult {
  std::size_t bytes;  // written from the start of the units' memory
  std::size_t units;  // converted so far
};
InPlaceResult utf16_to_clean_utf8_in_place(char16_t* units, std::size_t n, TextLoop loop);
inline InPlaceResult utf16_to_clean_utf8_in_place(char16_t* units, std::size_t n) {
  return utf16_to_clean_utf8_in_place(units, n, best_text_loop());
}

}  // namespace nc::binding
