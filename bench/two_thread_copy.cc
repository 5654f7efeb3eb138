// The floor the benchmark holds nimbral to: the cheapest way two processors
// copy a file. One thread reads 1 MiB blocks into a ring of four, the other
// writes each as soon as it has been read; each does one of the kernel's two
// copies.
//
//   two_thread_copy INPUT OUTPUT

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

const size_t BLOCK_SIZE = 1 << 20;
const size_t BLOCKS = 4;

struct Ring {
  int input;
  int output;
  pthread_mutex_t mutex;
  pthread_cond_t moved;
  size_t read_count;     // blocks read (the last one short)
  size_t written_count;  // blocks written
  bool ended;
  bool failed;
  size_t lengths[BLOCKS];
  char blocks[BLOCKS][BLOCK_SIZE];
};

static Ring ring;

// Reads the whole of a block, or up to the end of the input.
static ssize_t read_block(int fd, char *to) {
  size_t got = 0;
  while (got < BLOCK_SIZE) {
    ssize_t now = read(fd, to + got, BLOCK_SIZE - got);
    if (now < 0)
      return -1;
    if (now == 0)
      break;
    got += static_cast<size_t>(now);
  }
  return static_cast<ssize_t>(got);
}

static bool write_block(int fd, const char *from, size_t length) {
  while (length > 0) {
    ssize_t now = write(fd, from, length);
    if (now <= 0)
      return false;
    from += now;
    length -= static_cast<size_t>(now);
  }
  return true;
}

// The writer: each block in turn, once read.
static void *write_blocks(void *) {
  for (size_t index = 0;; index++) {
    (void)pthread_mutex_lock(&ring.mutex);
    while (ring.read_count == index && !ring.ended)
      (void)pthread_cond_wait(&ring.moved, &ring.mutex);
    bool done = ring.read_count == index;
    (void)pthread_mutex_unlock(&ring.mutex);
    if (done)
      return nullptr;
    size_t length = ring.lengths[index % BLOCKS];
    bool written = write_block(ring.output, ring.blocks[index % BLOCKS], length);
    (void)pthread_mutex_lock(&ring.mutex);
    ring.failed = ring.failed || !written;
    ring.written_count = index + 1;
    (void)pthread_cond_signal(&ring.moved);
    (void)pthread_mutex_unlock(&ring.mutex);
  }
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: two_thread_copy INPUT OUTPUT\n");
    return 2;
  }
  ring.input = open(argv[1], O_RDONLY);
  ring.output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (ring.input < 0 || ring.output < 0) {
    perror("open");
    return 1;
  }
  (void)pthread_mutex_init(&ring.mutex, nullptr);
  (void)pthread_cond_init(&ring.moved, nullptr);
  pthread_t writer;
  if (pthread_create(&writer, nullptr, write_blocks, nullptr) != 0)
    return 1;
  bool read_failed = false;
  for (size_t index = 0;; index++) {
    (void)pthread_mutex_lock(&ring.mutex);
    while (index - ring.written_count >= BLOCKS)
      (void)pthread_cond_wait(&ring.moved, &ring.mutex);
    (void)pthread_mutex_unlock(&ring.mutex);
    ssize_t got = read_block(ring.input, ring.blocks[index % BLOCKS]);
    read_failed = got < 0;
    bool last = got < static_cast<ssize_t>(BLOCK_SIZE);
    (void)pthread_mutex_lock(&ring.mutex);
    if (got > 0) {
      ring.lengths[index % BLOCKS] = static_cast<size_t>(got);
      ring.read_count = index + 1;
    }
    ring.ended = last;
    (void)pthread_cond_signal(&ring.moved);
    (void)pthread_mutex_unlock(&ring.mutex);
    if (last)
      break;
  }
  (void)pthread_join(writer, nullptr);
  bool failed = read_failed || ring.failed || close(ring.output) != 0;
  return failed ? 1 : 0;
}
