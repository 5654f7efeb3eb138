#include "input_blocks.h"

#include <string.h>

#include "reader_thread.h"

// Read ahead, the loop works on one block while the reader fills the
// others: with four, the reader stays two blocks ahead even while the loop
// carries bytes from one block into the next.
const size_t READ_AHEAD_BLOCKS = 4;
static_assert(READ_AHEAD_BLOCKS <= MAX_READ_AHEAD_BUFFERS, "the reader takes them all");
// Each block's storage: the byte before it and the carried bytes, the
// read, and the room after it.
const size_t CARRY_ROOM = 1 + MAX_CARRIED;
const size_t BLOCK_STORAGE_SIZE = CARRY_ROOM + INPUT_BLOCK_SIZE + ROOM_AFTER_BLOCK;

// Static, as nothing is allocated; reading in turn touches only the first.
static char storage[READ_AHEAD_BLOCKS][BLOCK_STORAGE_SIZE];
// Where each block's read goes, after the room for what is carried.
static char *reads[READ_AHEAD_BLOCKS];

static FILE *stream;
static size_t read_size;
static bool reading_ahead;
// Read ahead: the block in turn, and whether the loop holds the one before.
static size_t next_block;
static bool holding_block;

void start_input(FILE *input, size_t size, InputReading reading) {
  for (size_t index = 0; index < READ_AHEAD_BLOCKS; index++)
    reads[index] = storage[index] + CARRY_ROOM;
  stream = input;
  read_size = size;
  next_block = 0;
  holding_block = false;
  reading_ahead =
      reading == READ_AHEAD && start_read_ahead(input, reads, READ_AHEAD_BLOCKS, read_size);
}

size_t next_input_block(const char *carried, size_t carried_length, char **block) {
  if (!reading_ahead) {
    // One block, whose carried bytes move to its front.
    if (carried_length > 0)
      memmove(reads[0] - carried_length, carried, carried_length);
    *block = reads[0] - carried_length;
    return carried_length + fread(reads[0], 1, read_size, stream);
  }
  size_t got = take_read_ahead();
  char *read = reads[next_block];
  next_block = (next_block + 1) % READ_AHEAD_BLOCKS;
  if (carried_length > 0)
    memcpy(read - carried_length, carried, carried_length);
  // The carried bytes were all the loop still needed of the block before.
  if (holding_block)
    give_back_read_ahead();
  holding_block = true;
  *block = read - carried_length;
  return carried_length + got;
}

void stop_input() {
  if (reading_ahead)
    stop_read_ahead();
  reading_ahead = false;
}
