// The line-start scan and the checksum in AVX2, 32 bytes at a time. Only
// these functions are compiled for AVX2, so that nothing else in the
// program uses it on a processor that lacks it.

#include <immintrin.h>

#include "scan_family.h"

#define AVX2 __attribute__((target("avx2")))

const size_t VECTOR_SIZE = 32;

static AVX2 __m256i load(const char *at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

// Bit i set where byte i of the 64 at `at` is `byte`.
static AVX2 uint64_t byte_mask(const char *at, __m256i byte) {
  uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(at), byte)));
  uint64_t high =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(at + VECTOR_SIZE), byte)));
  return high << VECTOR_SIZE | low;
}

static AVX2 void scan_chunks(const char *bytes, size_t chunks, uint64_t *line_starts,
                             uint64_t *candidates) {
  const __m256i line_feed = _mm256_set1_epi8('\n');
  const __m256i one = _mm256_set1_epi8('1');
  for (size_t chunk = 0; chunk < chunks; chunk++) {
    const char *at = bytes + chunk * SCAN_CHUNK_SIZE;
    uint64_t starts = byte_mask(at - 1, line_feed);
    line_starts[chunk] = starts;
    candidates[chunk] = starts & byte_mask(at, one);
  }
}

// The checksum share of each byte of `v`: a table lookup by the byte's
// distance above '-', with every byte more than 15 above it (or below it)
// lifted to 128 or more by a saturating add, which the lookup reads as 0.
//
//   '-'  '.'  '/'  '0'  '1' ... '9'  ':'  ';'  '<'
//    1    0    0    0    1  ...  9    0    0    0
static AVX2 __m256i checksum_shares(__m256i v) {
  const __m256i shares = _mm256_setr_epi8(1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,  //
                                          1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0);
  __m256i distance = _mm256_sub_epi8(v, _mm256_set1_epi8('-'));
  return _mm256_shuffle_epi8(shares, _mm256_adds_epu8(distance, _mm256_set1_epi8(0x70)));
}

// Bytes whose sign is set where `v` holds a control byte: one below 32 as
// a signed value stays below 0 when 32 is taken from it, saturating.
static AVX2 __m256i control_signs(__m256i v) {
  return _mm256_subs_epi8(v, _mm256_set1_epi8(32));
}

static AVX2 int sum_check_columns(const char *line) {
  // Columns 0 to 31 and 32 to 63, and 64 to 67 as the last four bytes of
  // the 32 that end at column 67.
  const __m256i last_four = _mm256_set_epi32(-1, 0, 0, 0, 0, 0, 0, 0);
  __m256i low = load(line);
  __m256i high = load(line + VECTOR_SIZE);
  __m256i tail = load(line + SUMMED_COLUMNS - VECTOR_SIZE);
  __m256i controls = _mm256_or_si256(_mm256_or_si256(control_signs(low), control_signs(high)),
                                     _mm256_and_si256(control_signs(tail), last_four));
  if (_mm256_movemask_epi8(controls) != 0)
    return -1;
  // At most 9 + 9 + 9 a byte, so the three add without carrying; then the
  // halves, at most 54 a byte, and the bytes' sum.
  __m256i shares = _mm256_add_epi8(_mm256_add_epi8(checksum_shares(low), checksum_shares(high)),
                                   _mm256_and_si256(checksum_shares(tail), last_four));
  __m128i half = _mm_add_epi8(_mm256_castsi256_si128(shares), _mm256_extracti128_si256(shares, 1));
  __m128i sums = _mm_sad_epu8(half, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
}

extern const ScanFamily AVX2_SCAN = {"AVX2", scan_chunks, sum_check_columns};
