// Where the line loop's blocks of input come from: read in turn by the
// loop itself, or read ahead by a thread of their own into a small ring
// while the loop scans and writes the block before. Either way the loop
// sees the same blocks: each a read of the same size, the last one short,
// with the bytes it carries over from the block before placed in front.

#ifndef NIMBRAL_INPUT_BLOCKS_H_
#define NIMBRAL_INPUT_BLOCKS_H_

#include <stddef.h>
#include <stdio.h>

// Blocks of 1 MiB measured as fast as 4 MiB ones or faster, on ext4 and on
// tmpfs: what is read, scanned and gathered stays in the cache.
const size_t INPUT_BLOCK_SIZE = 1 << 20;
// The most a caller carries over from one block to the next.
const size_t MAX_CARRIED = 512;
// Bytes after each block that the caller may write (to pad it).
const size_t ROOM_AFTER_BLOCK = 64;

enum InputReading {
  READ_IN_TURN,  // one read each time the loop asks for a block
  READ_AHEAD,    // a thread of its own reads while the loop works
};

// Starts reading `input`, `read_size` bytes (at most INPUT_BLOCK_SIZE) a
// block, in turn or ahead (in turn where the build has no threads or a
// thread cannot be started).
void start_input(FILE *input, size_t read_size, InputReading reading);

// The next block: the `carried_length` bytes at `carried` (which lie in the
// block before, or are none), then one read of input. Sets `*block` to its
// first byte and returns its length, carried bytes included. A read that
// comes short ends the input: the end of the file, or a read error left on
// the stream's error indicator. The block is valid until the next call;
// the byte before it and ROOM_AFTER_BLOCK bytes after its end are the
// caller's.
size_t next_input_block(const char *carried, size_t carried_length, char **block);

// Stops reading, once a block has come short; no thread is left running.
void stop_input();

#endif  // NIMBRAL_INPUT_BLOCKS_H_
