// The line-start scan and the checksum in SSE2, 16 bytes at a time. Every
// x86-64 processor has SSE2, so the compiler may use it anywhere.

#include <emmintrin.h>

#include "scan_family.h"

const size_t VECTOR_SIZE = 16;

// Bit i set where byte i of the 64 at `at` is `byte`.
static uint64_t byte_mask(const char *at, __m128i byte) {
  uint64_t mask = 0;
  for (size_t part = 0; part < SCAN_CHUNK_SIZE / VECTOR_SIZE; part++) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + part * VECTOR_SIZE));
    uint64_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, byte)));
    mask |= bits << (part * VECTOR_SIZE);
  }
  return mask;
}

static void scan_chunks(const char *bytes, size_t chunks, uint64_t *line_starts,
                        uint64_t *candidates) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i one = _mm_set1_epi8('1');
  for (size_t chunk = 0; chunk < chunks; chunk++) {
    const char *at = bytes + chunk * SCAN_CHUNK_SIZE;
    uint64_t starts = byte_mask(at - 1, line_feed);
    line_starts[chunk] = starts;
    candidates[chunk] = starts & byte_mask(at, one);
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

static int sum_check_columns(const char *line) {
  const __m128i all = _mm_set1_epi8(-1);
  __m128i sums = _mm_setzero_si128();
  __m128i controls = _mm_setzero_si128();
  const size_t whole_vectors = SUMMED_COLUMNS / VECTOR_SIZE * VECTOR_SIZE;  // columns 0 to 63
  for (size_t column = 0; column < whole_vectors; column += VECTOR_SIZE)
    add_checksum_vector(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line + column)), all,
                        &sums, &controls);
  // Columns 64 to 67 as the last four bytes of the 16 that end at column 67.
  __m128i last_four = _mm_slli_si128(all, VECTOR_SIZE - (SUMMED_COLUMNS - whole_vectors));
  add_checksum_vector(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + SUMMED_COLUMNS - VECTOR_SIZE)),
      last_four, &sums, &controls);
  if (_mm_movemask_epi8(controls) != 0)
    return -1;
  return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}

extern const ScanFamily SSE2_SCAN = {"SSE2", scan_chunks, sum_check_columns};
