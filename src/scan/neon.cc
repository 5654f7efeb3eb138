// The line-start scan and the checksum in Advanced SIMD (NEON), 16 bytes at
// a time. Every arm64 processor has it, so the compiler may use it anywhere.

#include <arm_neon.h>

#include "scan_family.h"

const size_t VECTOR_SIZE = 16;

static uint8x16_t load(const char *at) {
  return vld1q_u8(reinterpret_cast<const uint8_t *>(at));
}

// Bit i set where byte i of the 64 at `at` is `byte`. NEON has no byte
// mask instruction: each comparison's lanes keep the bit of their place in
// eight, and three rounds of pairwise adds gather eight lanes into a byte.
static uint64_t byte_mask(const char *at, uint8x16_t byte) {
  const uint8x16_t place = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t parts[SCAN_CHUNK_SIZE / VECTOR_SIZE];
  for (size_t part = 0; part < SCAN_CHUNK_SIZE / VECTOR_SIZE; part++)
    parts[part] = vandq_u8(vceqq_u8(load(at + part * VECTOR_SIZE), byte), place);
  uint8x16_t gathered = vpaddq_u8(vpaddq_u8(parts[0], parts[1]), vpaddq_u8(parts[2], parts[3]));
  gathered = vpaddq_u8(gathered, gathered);
  return vgetq_lane_u64(vreinterpretq_u64_u8(gathered), 0);
}

static void scan_chunks(const char *bytes, size_t chunks, uint64_t *line_starts,
                        uint64_t *candidates) {
  const uint8x16_t line_feed = vdupq_n_u8('\n');
  const uint8x16_t one = vdupq_n_u8('1');
  for (size_t chunk = 0; chunk < chunks; chunk++) {
    const char *at = bytes + chunk * SCAN_CHUNK_SIZE;
    uint64_t starts = byte_mask(at - 1, line_feed);
    line_starts[chunk] = starts;
    candidates[chunk] = starts & byte_mask(at, one);
  }
}

// Adds to `sums` the checksum share of the 16 bytes of `v` that `keep`
// marks, and marks in `controls` those of them that are control bytes.
static void add_checksum_vector(uint8x16_t v, uint8x16_t keep, uint8x16_t *sums,
                                uint8x16_t *controls) {
  // Signed comparison: bytes of 128 and more are negative, so control bytes.
  uint8x16_t control = vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(32));
  *controls = vorrq_u8(*controls, vandq_u8(keep, control));
  // '1' to '9' are the bytes whose value, less one, is below 9 unsigned.
  uint8x16_t value = vsubq_u8(v, vdupq_n_u8('0'));
  uint8x16_t digits = vcltq_u8(vsubq_u8(value, vdupq_n_u8(1)), vdupq_n_u8(9));
  uint8x16_t minus = vceqq_u8(v, vdupq_n_u8('-'));
  uint8x16_t shares = vorrq_u8(vandq_u8(digits, value), vandq_u8(minus, vdupq_n_u8(1)));
  *sums = vaddq_u8(*sums, vandq_u8(keep, shares));
}

static int sum_check_columns(const char *line) {
  const uint8x16_t all = vdupq_n_u8(0xff);
  // At most 9 a byte from each of five vectors: no lane overflows.
  uint8x16_t sums = vdupq_n_u8(0);
  uint8x16_t controls = vdupq_n_u8(0);
  const size_t whole_vectors = SUMMED_COLUMNS / VECTOR_SIZE * VECTOR_SIZE;  // columns 0 to 63
  for (size_t column = 0; column < whole_vectors; column += VECTOR_SIZE)
    add_checksum_vector(load(line + column), all, &sums, &controls);
  // Columns 64 to 67 as the last four bytes of the 16 that end at column 67.
  const uint8x16_t last_four = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  add_checksum_vector(load(line + SUMMED_COLUMNS - VECTOR_SIZE), last_four, &sums, &controls);
  if (vmaxvq_u8(controls) != 0)
    return -1;
  return vaddlvq_u8(sums);
}

extern const ScanFamily NEON_SCAN = {"NEON", scan_chunks, sum_check_columns};
