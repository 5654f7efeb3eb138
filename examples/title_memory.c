/* Titles an element file held in memory with the nimbral library, and
 * writes the titled file to standard output.
 *
 *   title_memory ELEMENTS MAGNITUDES > OUT
 *
 * Build it against an installed nimbral with
 *   cc -std=c99 title_memory.c $(pkg-config --cflags --libs nimbral)
 * or, in CMake, find_package(nimbral) and link nimbral::nimbral. */

#include <stdio.h>
#include <stdlib.h>

#include <nimbral.h>

enum { FAILURE = 255 };

/* The whole of the file `name`, in `*bytes` and `*length`; says why not
 * as the command line does, and returns 0, if it cannot be had. */
static int read_whole(const char *name, char **bytes, size_t *length) {
  FILE *file = fopen(name, "rb");
  size_t size = 0, capacity = 1 << 16;
  char *data = malloc(capacity);
  if (file == NULL || data == NULL) {
    printf("%s not opened\n", name);
    if (file != NULL)
      fclose(file);
    free(data);
    return 0;
  }
  for (;;) {
    size += fread(data + size, 1, capacity - size, file);
    if (size < capacity)
      break;
    char *larger = realloc(data, capacity * 2);
    if (larger == NULL)
      break;
    data = larger;
    capacity *= 2;
  }
  int read = !ferror(file) && feof(file);
  fclose(file);
  if (!read) {
    printf("%s not read\n", name);
    free(data);
    return 0;
  }
  *bytes = data;
  *length = size;
  return 1;
}

/* The sink: each piece to standard output. */
static int write_pieces(void *context, const nimbral_piece *pieces, size_t count) {
  FILE *out = context;
  for (size_t index = 0; index < count; index++)
    if (fwrite(pieces[index].bytes, 1, pieces[index].length, out) != pieces[index].length)
      return 0;
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: title_memory ELEMENTS MAGNITUDES > OUT\n");
    return 2;
  }
  char *elements = NULL, *magnitudes = NULL;
  size_t elements_length = 0, magnitudes_length = 0;
  if (!read_whole(argv[1], &elements, &elements_length) ||
      !read_whole(argv[2], &magnitudes, &magnitudes_length))
    return FAILURE;

  nimbral_run *run = malloc(nimbral_run_size());
  if (run == NULL)
    return FAILURE;
  nimbral_source source = {magnitudes, magnitudes_length, NULL, NULL};
  nimbral_sink sink = {stdout, write_pieces};
  nimbral_start(run, source, sink, 0);
  nimbral_feed(run, elements, elements_length);
  nimbral_result result = nimbral_end(run);
  free(run);
  free(elements);
  free(magnitudes);

  if (result.output_failed || fflush(stdout) != 0) {
    printf("standard output not written\n");
    return FAILURE;
  }
  return 0;
}
