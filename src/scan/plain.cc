// The line-start scan and the checksum in plain C++, eight bytes at a time
// in 64-bit words: what runs where no vector family does, and what the
// others must agree with.

#include <string.h>

#include "scan_family.h"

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

static void scan_chunks(const char *bytes, size_t chunks, uint64_t *line_starts,
                        uint64_t *candidates) {
  for (size_t chunk = 0; chunk < chunks; chunk++) {
    const char *at = bytes + chunk * SCAN_CHUNK_SIZE;
    uint64_t starts = 0, ones = 0;
    for (size_t word = 0; word < SCAN_CHUNK_SIZE / WORD_SIZE; word++) {
      size_t column = word * WORD_SIZE;
      starts |= zero_lanes(load_little_endian(at + column - 1) ^ '\n' * EACH_BYTE) << column;
      ones |= zero_lanes(load_little_endian(at + column) ^ '1' * EACH_BYTE) << column;
    }
    line_starts[chunk] = starts;
    candidates[chunk] = starts & ones;
  }
}

// The checksum works on eight columns at a time, each byte of a 64-bit word
// a lane. No lane carries into the next: every sum below stays under 256 a
// lane, and the byte order does not matter to a sum.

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

static int sum_check_columns(const char *line) {
  uint64_t sums = 0;
  uint64_t controls = 0;
  const size_t whole_words = SUMMED_COLUMNS / WORD_SIZE * WORD_SIZE;  // columns 0 to 63
  for (size_t column = 0; column < whole_words; column += WORD_SIZE) {
    uint64_t word;
    memcpy(&word, line + column, sizeof word);
    add_checksum_word(word, &sums, &controls);
  }
  // Columns 64 to 67, with '0', which adds nothing, in the other lanes.
  static_assert(SUMMED_COLUMNS - whole_words == sizeof(uint32_t),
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

extern const ScanFamily PLAIN_SCAN = {"plain", scan_chunks, sum_check_columns};
