// The line-start scan and the checksum in AVX-512BW: a whole 64-byte chunk
// at a time, compared straight into a 64-bit mask. Only these functions
// are compiled for AVX-512, so that nothing else in the program uses it on
// a processor that lacks it.

#include <immintrin.h>

#include "scan_family.h"

#define AVX512BW __attribute__((target("avx512bw")))

// Masks that keep every 32-bit and every 64-bit lane. The zero-masking
// forms of a broadcast and an extract are the same instructions as the
// plain ones, which g++ 12's headers build from a deliberately undefined
// vector that its warnings then take for an uninitialised one.
const __mmask16 EVERY_DWORD = 0xFFFF;
const __mmask8 EVERY_QWORD = 0xFF;

static AVX512BW __m512i load(const char *at) {
  return _mm512_loadu_si512(at);
}

static AVX512BW void scan_chunks(const char *bytes, size_t chunks, uint64_t *line_starts,
                                 uint64_t *candidates) {
  const __m512i line_feed = _mm512_set1_epi8('\n');
  const __m512i one = _mm512_set1_epi8('1');
  for (size_t chunk = 0; chunk < chunks; chunk++) {
    const char *at = bytes + chunk * SCAN_CHUNK_SIZE;
    uint64_t starts = _mm512_cmpeq_epi8_mask(load(at - 1), line_feed);
    line_starts[chunk] = starts;
    candidates[chunk] = starts & _mm512_cmpeq_epi8_mask(load(at), one);
  }
}

// The checksum share of each byte of `v`: a table lookup by the byte's
// distance above '-', with every byte more than 15 above it (or below it)
// lifted to 128 or more by a saturating add, which the lookup reads as 0.
//
//   '-'  '.'  '/'  '0'  '1' ... '9'  ':'  ';'  '<'
//    1    0    0    0    1  ...  9    0    0    0
static AVX512BW __m512i checksum_shares(__m512i v) {
  const __m512i shares = _mm512_maskz_broadcast_i32x4(
      EVERY_DWORD, _mm_setr_epi8(1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0));
  __m512i distance = _mm512_sub_epi8(v, _mm512_set1_epi8('-'));
  return _mm512_shuffle_epi8(shares, _mm512_adds_epu8(distance, _mm512_set1_epi8(0x70)));
}

// Bytes whose sign is set where `v` holds a control byte: one below 32 as
// a signed value stays below 0 when 32 is taken from it, saturating.
static AVX512BW __m512i control_signs(__m512i v) {
  return _mm512_subs_epi8(v, _mm512_set1_epi8(32));
}

static AVX512BW int sum_check_columns(const char *line) {
  // Columns 0 to 63, and 64 to 67 as the last four bytes of the 64 that
  // end at column 67.
  const __m512i last_four = _mm512_maskz_set1_epi8(
      ~__mmask64{0} << (SCAN_CHUNK_SIZE - (SUMMED_COLUMNS - SCAN_CHUNK_SIZE)), -1);
  __m512i head = load(line);
  __m512i tail = load(line + SUMMED_COLUMNS - SCAN_CHUNK_SIZE);
  __m512i controls =
      _mm512_or_si512(control_signs(head), _mm512_and_si512(control_signs(tail), last_four));
  if (_mm512_movepi8_mask(controls) != 0)
    return -1;
  // At most 9 + 9 a byte, so the two add without carrying; then the halves
  // twice over, at most 36 a byte, and the bytes' sum.
  __m512i shares =
      _mm512_add_epi8(checksum_shares(head), _mm512_and_si512(checksum_shares(tail), last_four));
  __m256i half = _mm256_add_epi8(_mm512_maskz_extracti64x4_epi64(EVERY_QWORD, shares, 0),
                                 _mm512_maskz_extracti64x4_epi64(EVERY_QWORD, shares, 1));
  __m128i quarter = _mm_add_epi8(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  __m128i sums = _mm_sad_epu8(quarter, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
}

extern const ScanFamily AVX512BW_SCAN = {"AVX-512BW", scan_chunks, sum_check_columns};
