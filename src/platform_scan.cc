// The line-end scan, masks of LF and '1' bytes 64 bytes at a time, and the
// checksum of element lines.
//
// SSE2 is part of every x86-64 processor, so it needs no check at run time;
// wider vectors measured no faster here, as the scan is bound by memory.
// Elsewhere the plain version, which any C++ compiler builds, is the scan.

#include "platform.h"

#include <string.h>

#include "element_line.h"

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

void scan_chunks_plain(const char *bytes, size_t chunks, uint64_t *line_feeds, uint64_t *ones) {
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

// The plain checksum works on eight columns at a time, each byte of a
// 64-bit word a lane. No lane carries into the next: every sum below stays
// under 256 a lane, and the byte order does not matter to a sum.

// Adds to `sums` the checksum share of each byte of `word` (the digits 1 to
// 9 their value, a minus sign 1, every other byte nothing) and marks in
// `controls` the bytes that are control bytes.
static void add_checksum_word(uint64_t word, uint64_t *sums, uint64_t *controls) {
  uint64_t low = word & LOW_BITS;
  // A lane's high bit is set when its byte is 128 or more, or its low seven
  // bits are below 32 (low + 0x60 stays below 0x80).
  *controls |= (word & HIGH_BITS) | (~(low + 0x60 * EACH_BYTE) & HIGH_BITS);
  // '1' to '9' are 0x31 to 0x39: low + 0x4f reaches 0x80 from 0x31 on, and
  // low + 0x46 stays below 0x80 up to 0x39.
  uint64_t digits = (low + 0x4f * EACH_BYTE) & ~(low + 0x46 * EACH_BYTE) & HIGH_BITS;
  // '-' is 0x2d: low ^ 0x2d is zero there, and only a zero lane stays
  // below 0x80 when 0x7f is added.
  uint64_t minus = ~((low ^ 0x2d * EACH_BYTE) + LOW_BITS) & HIGH_BITS;
  *sums += (word & (digits >> 7) * 0x0f) + (minus >> 7);
}

int sum_check_columns_plain(const char *line) {
  uint64_t sums = 0;
  uint64_t controls = 0;
  const size_t whole_words = CHECKSUM_COLUMN / WORD_SIZE * WORD_SIZE;  // columns 0 to 63
  for (size_t column = 0; column < whole_words; column += WORD_SIZE) {
    uint64_t word;
    memcpy(&word, line + column, sizeof word);
    add_checksum_word(word, &sums, &controls);
  }
  // Columns 64 to 67, with '0', which adds nothing, in the other lanes.
  static_assert(CHECKSUM_COLUMN - CHECKSUM_COLUMN / WORD_SIZE * WORD_SIZE == sizeof(uint32_t),
                "the last four summed columns make one 32-bit word");
  uint32_t last;
  memcpy(&last, line + whole_words, sizeof last);
  add_checksum_word(last | 0x30303030ull << 32, &sums, &controls);
  if (controls != 0)
    return -1;
  // Each lane holds at most 9 * 9; add them in pairs, then all four pairs.
  uint64_t pairs = (sums & 0x00ff00ff00ff00ffu) + (sums >> 8 & 0x00ff00ff00ff00ffu);
  return static_cast<int>(pairs * 0x0001000100010001u >> 48);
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

// Adds to `sums` the checksum share of the 16 bytes of `v` that `keep`
// marks, and marks in `controls` those of them that are control bytes.
static void add_checksum_vector(__m128i v, __m128i keep, __m128i *sums, __m128i *controls) {
  // Signed comparisons: bytes of 128 and more are negative, so control bytes.
  *controls = _mm_or_si128(*controls, _mm_and_si128(keep, _mm_cmplt_epi8(v, _mm_set1_epi8(32))));
  __m128i digits = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0')),
                                 _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  __m128i minus = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
  __m128i shares = _mm_or_si128(_mm_and_si128(digits, _mm_sub_epi8(v, _mm_set1_epi8('0'))),
                                _mm_and_si128(minus, _mm_set1_epi8(1)));
  *sums = _mm_add_epi64(*sums, _mm_sad_epu8(_mm_and_si128(keep, shares), _mm_setzero_si128()));
}

int sum_check_columns(const char *line) {
  const __m128i all = _mm_set1_epi8(-1);
  __m128i sums = _mm_setzero_si128();
  __m128i controls = _mm_setzero_si128();
  const size_t whole_vectors = CHECKSUM_COLUMN / VECTOR_SIZE * VECTOR_SIZE;  // columns 0 to 63
  for (size_t column = 0; column < whole_vectors; column += VECTOR_SIZE)
    add_checksum_vector(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line + column)), all,
                        &sums, &controls);
  // Columns 64 to 67 as the last four bytes of the 16 that end at column 67.
  __m128i last_four = _mm_slli_si128(all, VECTOR_SIZE - (CHECKSUM_COLUMN - whole_vectors));
  add_checksum_vector(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + CHECKSUM_COLUMN - VECTOR_SIZE)),
      last_four, &sums, &controls);
  if (_mm_movemask_epi8(controls) != 0)
    return -1;
  return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}

const char *scan_instructions() {
  return "SSE2";
}

#else

void scan_chunks(const char *bytes, size_t chunks, uint64_t *line_feeds, uint64_t *ones) {
  scan_chunks_plain(bytes, chunks, line_feeds, ones);
}

int sum_check_columns(const char *line) {
  return sum_check_columns_plain(line);
}

const char *scan_instructions() {
  return "plain";
}

#endif
