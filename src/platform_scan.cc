// The line-end scan: masks of LF and '1' bytes, 64 bytes at a time.
//
// SSE2 is part of every x86-64 processor, so it needs no check at run time;
// wider vectors measured no faster here, as the scan is bound by memory.
// Elsewhere the plain version, which any C++ compiler builds, is the scan.

#include "platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const size_t WORD_SIZE = 8;
const uint64_t EACH_BYTE = 0x0101010101010101u;
const uint64_t HIGH_BITS = 0x80 * EACH_BYTE;
const uint64_t LOW_BITS = 0x7f * EACH_BYTE;
// Multiplying the lanes' low bits by this gathers lane k into bit 56 + k.
const uint64_t GATHER_LANES = 0x0102040810204080u;

// Eight bytes as a little-endian word, so that byte k is lane k on every
// machine; compilers make this one load (and a byte swap where needed).
static uint64_t load_little_endian(const char *bytes) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
  uint64_t word = 0;
  for (size_t k = 0; k < WORD_SIZE; k++)
    word |= uint64_t{b[k]} << (8 * k);
  return word;
}

// Bit k set where lane k of `word` is zero; exact, with no borrow between
// lanes: a lane's high bit stays clear after adding 0x7f only if it is 0.
static uint64_t zero_lanes(uint64_t word) {
  uint64_t nonzero = ((word & LOW_BITS) + LOW_BITS) | word;
  return ((~nonzero & HIGH_BITS) >> 7) * GATHER_LANES >> 56;
}

void scan_chunks_plain(const char *bytes, size_t chunks, uint64_t *line_feeds,
                       uint64_t *ones) {
  for (size_t chunk = 0; chunk < chunks; chunk++) {
    uint64_t lf = 0, one = 0;
    for (size_t word = 0; word < SCAN_CHUNK_SIZE / WORD_SIZE; word++) {
      uint64_t lanes = load_little_endian(bytes + chunk * SCAN_CHUNK_SIZE + word * WORD_SIZE);
      lf |= zero_lanes(lanes ^ '\n' * EACH_BYTE) << (word * WORD_SIZE);
      one |= zero_lanes(lanes ^ '1' * EACH_BYTE) << (word * WORD_SIZE);
    }
    line_feeds[chunk] = lf;
    ones[chunk] = one;
  }
}

#if defined(__SSE2__)

const size_t VECTOR_SIZE = 16;

void scan_chunks(const char *bytes, size_t chunks, uint64_t *line_feeds, uint64_t *ones) {
  const __m128i lf_bytes = _mm_set1_epi8('\n');
  const __m128i one_bytes = _mm_set1_epi8('1');
  for (size_t chunk = 0; chunk < chunks; chunk++) {
    uint64_t lf = 0, one = 0;
    for (size_t part = 0; part < SCAN_CHUNK_SIZE / VECTOR_SIZE; part++) {
      __m128i v = _mm_loadu_si128(
          reinterpret_cast<const __m128i *>(bytes + chunk * SCAN_CHUNK_SIZE + part * VECTOR_SIZE));
      uint64_t lf_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_bytes)));
      uint64_t one_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, one_bytes)));
      lf |= lf_bits << (part * VECTOR_SIZE);
      one |= one_bits << (part * VECTOR_SIZE);
    }
    line_feeds[chunk] = lf;
    ones[chunk] = one;
  }
}

const char *scan_instructions() {
  return "SSE2";
}

#else

void scan_chunks(const char *bytes, size_t chunks, uint64_t *line_feeds, uint64_t *ones) {
  scan_chunks_plain(bytes, chunks, line_feeds, ones);
}

const char *scan_instructions() {
  return "plain";
}

#endif
