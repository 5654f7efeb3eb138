// The line-start scan and the checksum in WebAssembly SIMD (simd128), 16
// bytes at a time. A module cannot ask the engine what it runs, and one
// that holds a SIMD instruction anywhere fails to load where the engine
// lacks it: the WebAssembly build is compiled for simd128 throughout, which
// every current browser and Node.js runs.

#include <wasm_simd128.h>

#include "scan_family.h"

const size_t VECTOR_SIZE = 16;

// Bit i set where byte i of the 64 at `at` is `byte`.
static uint64_t byte_mask(const char *at, v128_t byte) {
  uint64_t mask = 0;
  for (size_t part = 0; part < SCAN_CHUNK_SIZE / VECTOR_SIZE; part++) {
    v128_t v = wasm_v128_load(at + part * VECTOR_SIZE);
    uint64_t bits = wasm_i8x16_bitmask(wasm_i8x16_eq(v, byte));
    mask |= bits << (part * VECTOR_SIZE);
  }
  return mask;
}

static void scan_chunks(const char *bytes, size_t chunks, uint64_t *line_starts,
                        uint64_t *candidates) {
  const v128_t line_feed = wasm_i8x16_splat('\n');
  const v128_t one = wasm_i8x16_splat('1');
  for (size_t chunk = 0; chunk < chunks; chunk++) {
    const char *at = bytes + chunk * SCAN_CHUNK_SIZE;
    uint64_t starts = byte_mask(at - 1, line_feed);
    line_starts[chunk] = starts;
    candidates[chunk] = starts & byte_mask(at, one);
  }
}

// Adds to `sums` the checksum share of each of the 16 bytes of `v` that
// `keep` marks, and marks in `controls` those of them that are control
// bytes. A share is at most 9, so a byte of `sums` holds the five vectors'.
static void add_checksum_vector(v128_t v, v128_t keep, v128_t *sums, v128_t *controls) {
  // Signed comparisons: bytes of 128 and more are negative, so control bytes.
  *controls = wasm_v128_or(*controls, wasm_v128_and(keep, wasm_i8x16_lt(v, wasm_i8x16_splat(32))));
  v128_t digits = wasm_v128_and(wasm_i8x16_gt(v, wasm_i8x16_splat('0')),
                                wasm_i8x16_lt(v, wasm_i8x16_splat('9' + 1)));
  v128_t minus = wasm_i8x16_eq(v, wasm_i8x16_splat('-'));
  v128_t shares = wasm_v128_or(wasm_v128_and(digits, wasm_i8x16_sub(v, wasm_i8x16_splat('0'))),
                               wasm_v128_and(minus, wasm_i8x16_splat(1)));
  *sums = wasm_i8x16_add(*sums, wasm_v128_and(keep, shares));
}

// The sum of the 16 bytes of `sums`, each at most 45.
static int add_lanes(v128_t sums) {
  v128_t pairs =
      wasm_i16x8_add(wasm_u16x8_extend_low_u8x16(sums), wasm_u16x8_extend_high_u8x16(sums));
  v128_t quads = wasm_i32x4_dot_i16x8(pairs, wasm_i16x8_splat(1));
  return wasm_i32x4_extract_lane(quads, 0) + wasm_i32x4_extract_lane(quads, 1) +
         wasm_i32x4_extract_lane(quads, 2) + wasm_i32x4_extract_lane(quads, 3);
}

static int sum_check_columns(const char *line) {
  const v128_t all = wasm_i8x16_splat(-1);
  v128_t sums = wasm_i8x16_splat(0);
  v128_t controls = wasm_i8x16_splat(0);
  const size_t whole_vectors = SUMMED_COLUMNS / VECTOR_SIZE * VECTOR_SIZE;  // columns 0 to 63
  for (size_t column = 0; column < whole_vectors; column += VECTOR_SIZE)
    add_checksum_vector(wasm_v128_load(line + column), all, &sums, &controls);
  // Columns 64 to 67 as the last four bytes of the 16 that end at column 67.
  static_assert(SUMMED_COLUMNS - whole_vectors == 4, "four columns after the whole vectors");
  const v128_t last_four = wasm_i8x16_make(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1);
  add_checksum_vector(wasm_v128_load(line + SUMMED_COLUMNS - VECTOR_SIZE), last_four, &sums,
                      &controls);
  if (wasm_v128_any_true(controls))
    return -1;
  return add_lanes(sums);
}

extern const ScanFamily SIMD128_SCAN = {"SIMD128", scan_chunks, sum_check_columns};
