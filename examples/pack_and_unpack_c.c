/* Packs the named files into an archive through zelk's C interface, lists
 * it, restores it into a directory and checks every restored file against
 * its original.
 *
 *   pack_and_unpack_c ARCHIVE DIRECTORY FILE...
 *
 * Each FILE comes back as DIRECTORY/_FILE. The exit status is 0 when every
 * file came back identical and 1 otherwise; a failure is reported with the
 * run's message and the name of its result code. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zelk_c.h>

/* The whole file in memory (freed by the caller), or NULL. */
static char* read_whole_file(const char* name, size_t* size) {
  FILE* in = fopen(name, "rb");
  char* data = NULL;
  size_t used = 0, room = 0;
  if (!in) return NULL;
  for (;;) {
    if (used == room) {
      char* grown = realloc(data, room = room ? 2 * room : 65536);
      if (!grown) break;
      data = grown;
    }
    used += fread(data + used, 1, room - used, in);
    if (used < room) break;
  }
  if (ferror(in) || used > room) {
    free(data);
    data = NULL;
  }
  fclose(in);
  *size = used;
  return data;
}

static int same_contents(const char* a, const char* b) {
  size_t size_a = 0, size_b = 0;
  char* data_a = read_whole_file(a, &size_a);
  char* data_b = read_whole_file(b, &size_b);
  int same = data_a && data_b && size_a == size_b && memcmp(data_a, data_b, size_a) == 0;
  free(data_a);
  free(data_b);
  return same;
}

/* Anything but ZELK_OK is reported; only errors end the program. */
static int report(const char* step, int result, const zelk_options* options) {
  if (result == ZELK_OK) return 0;
  fprintf(stderr, "pack_and_unpack_c: %s: %s (%s)\n", step, zelk_options_message(options),
          zelk_result_name(result));
  return result != ZELK_PARTIAL;
}

int main(int argc, char** argv) {
  zelk_options* options;
  zelk_entry* entries = NULL;
  size_t count = 0, i;
  int failed = 0;
  if (argc < 4) {
    fprintf(stderr, "usage: pack_and_unpack_c ARCHIVE DIRECTORY FILE...\n");
    return 1;
  }
  if (zelk_version_number() / 100 != ZELK_VERSION_NUMBER / 100)
    fprintf(stderr, "pack_and_unpack_c: built for zelk %s, running with %s\n", ZELK_VERSION_STRING,
            zelk_version_string());
  options = zelk_options_new();
  if (!options) return 1;
  zelk_options_set_block_size(options, 1 << 20); /* smaller blocks need less memory */
  zelk_options_set_memory_limit(options, (uint64_t)64 << 20);

  if (report("packing", zelk_pack_files(argv[1], (const char* const*)argv + 3,
                                        (size_t)(argc - 3), options),
             options) ||
      report("listing", zelk_list_file(argv[1], &entries, &count, options), options)) {
    zelk_options_free(options);
    return 1;
  }
  for (i = 0; i < count; i++)
    printf("%12llu %s\n", (unsigned long long)entries[i].size,
           entries[i].failed ? "(failed)" : entries[i].name);
  zelk_free_entries(entries, count);

  if (zelk_options_set_directory(options, argv[2]) != ZELK_OK ||
      report("unpacking", zelk_unpack_file(argv[1], options), options)) {
    zelk_options_free(options);
    return 1;
  }
  zelk_options_free(options);

  for (i = 3; i < (size_t)argc; i++) {
    size_t length = strlen(argv[2]) + strlen(argv[i]) + 3;
    char* restored = malloc(length);
    if (!restored) return 1;
    snprintf(restored, length, "%s/_%s", argv[2], argv[i]);
    if (!same_contents(argv[i], restored)) {
      fprintf(stderr, "pack_and_unpack_c: %s did not come back as %s\n", argv[i], restored);
      failed = 1;
    }
    free(restored);
  }
  if (!failed) printf("packed and restored %d files, all identical\n", argc - 3);
  return failed;
}
