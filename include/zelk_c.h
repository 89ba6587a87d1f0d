/* zelk: a block-sorting file archiver, as a library with a C interface.
 *
 * The interface that other languages bind (Python's ctypes, cgo, bindgen):
 * plain C99, valid C++ too, with opaque option handles, error codes and
 * function-pointer callbacks. It runs the same code as the C++ interface of
 * zelk.h, so an archive is byte for byte the one the command makes of the
 * same names and contents. No exception ever leaves it.
 *
 * This interface is the stable one: the shared library keeps its name
 * (libzelk.so.1) for as long as programs built against this header keep
 * working with it. Link with -lzelk (pkg-config --cflags --libs zelk).
 *
 * Results. Every run returns a zelk_result: ZELK_OK when everything was
 * done, ZELK_PARTIAL when the run completed but left something out (files
 * stored as failed entries, entries refused), and an error code otherwise.
 * Only ZELK_OK is success; all other codes are positive, so `if (result)`
 * catches every one. The handle's zelk_options_message() then says what
 * happened in the words the command prints.
 *
 * Threads. Calls with different handles may run at once on different
 * threads; one handle serves one run at a time (zelk_cancel excepted). A
 * run uses the calling thread and threads of its own, which end before the
 * call returns; no callback is called after it. Each callback is called one
 * call at a time, in the order given at its type; a run's readers may be
 * called at the same time as its writers or progress, from another thread.
 * With threads set to 1 every callback runs on the calling thread.
 */
#ifndef ZELK_C_H
#define ZELK_C_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "zelk_version.h"

#if defined(__GNUC__)
#define ZELK_C_API __attribute__((visibility("default")))
#else
#define ZELK_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a run came to. The error codes mirror zelk::FailureKind. */
typedef enum zelk_result {
  ZELK_OK = 0,
  ZELK_PARTIAL = 1,             /* done, but files stored as failed or entries refused */
  ZELK_DAMAGED_ARCHIVE = 2,     /* one the packer cannot have written, or one cut short */
  ZELK_INVALID_SIGNATURE = 3,   /* the input does not begin as an archive does */
  ZELK_CANNOT_OPEN = 4,         /* the archive to unpack cannot be opened */
  ZELK_CANNOT_CREATE = 5,       /* the archive, or the output directory, cannot be used */
  ZELK_CANNOT_READ = 6,         /* an input, the archive or a reader callback failed */
  ZELK_CANNOT_WRITE = 7,        /* the archive, a restored file or a writer callback failed */
  ZELK_NOT_ENOUGH_MEMORY = 8,
  ZELK_UNSAFE_NAME = 9,         /* a stored name that would climb out of the directory */
  ZELK_TOO_MANY_FILES = 10,     /* more than 255 inputs */
  ZELK_USAGE = 11,              /* a block size out of range, a null argument, ... */
  ZELK_INTERNAL = 12,           /* a fault of the library */
  ZELK_INTERRUPTED = 13,        /* cancelled: zelk_cancel, or the progress callback */
  ZELK_MEMORY_LIMIT = 14        /* the block size needs more than the memory limit */
} zelk_result;

/* The code's name, such as "ZELK_DAMAGED_ARCHIVE"; "ZELK_UNKNOWN" for a
 * value that is none of them. The string is static. */
ZELK_C_API const char* zelk_result_name(int result);

/* ZELK_VERSION_NUMBER of the library that is running, and its version as a
 * string, such as "0.34". */
ZELK_C_API unsigned zelk_version_number(void);
ZELK_C_API const char* zelk_version_string(void);

/* ---- Options ------------------------------------------------------------
 * A handle holds the options of the runs it is given to, their cancel flag
 * and the message of the last run. Every run takes one; NULL runs with the
 * defaults and no message. */
typedef struct zelk_options zelk_options;

/* NULL when memory runs out. */
ZELK_C_API zelk_options* zelk_options_new(void);
/* Frees the handle (NULL is ignored); no run may be using it. */
ZELK_C_API void zelk_options_free(zelk_options* options);

/* Packing: 1 to 256 MiB; 4 MiB by default. A value out of range fails the
 * run that uses it with ZELK_USAGE. Packing needs about 6 times this much
 * memory per thread, unpacking about 5 times. */
ZELK_C_API void zelk_options_set_block_size(zelk_options* options, int32_t bytes);
/* Threads of a run; 0 (the default) is as many as the process may run on,
 * fewer when memory would not suffice. The result is the same for every
 * count. */
ZELK_C_API void zelk_options_set_threads(zelk_options* options, int threads);
/* The most memory in bytes a run may take for its blocks; 0 (the default)
 * is no limit. Unpacking, testing and listing refuse an archive whose block
 * size needs more than that on one thread with ZELK_MEMORY_LIMIT, before
 * allocating its blocks; packing refuses such a block size. Under the limit
 * fewer threads run when all of them would need more. */
ZELK_C_API void zelk_options_set_memory_limit(zelk_options* options, uint64_t bytes);
/* Where zelk_unpack_file restores: the files go to directory + "/_" + stored
 * name; "." by default. The directory must exist (else ZELK_CANNOT_CREATE).
 * The string is copied; ZELK_NOT_ENOUGH_MEMORY when it cannot be, ZELK_USAGE
 * for NULL. */
ZELK_C_API int zelk_options_set_directory(zelk_options* options, const char* directory);
/* Where the command's console lines go (block line, per-file progress,
 * refused names, listings); NULL (the default) is silent. Written from the
 * run's threads, one line at a time. */
ZELK_C_API void zelk_options_set_console(zelk_options* options, FILE* console);

/* Progress through one entry, by its stored name: after each of its blocks
 * and once more when the entry is complete. done counts the entry's bytes
 * so far; total is its size when known in advance (packing files or memory),
 * else 0. Returning non-zero cancels the run, as zelk_cancel does.
 * Packing: called from whichever of the run's threads writes the block to
 * the archive; unpacking and testing: from whichever thread has the block's
 * turn; always one call at a time, in archive order. */
typedef int (*zelk_progress_fn)(void* user, const char* name, uint64_t done, uint64_t total);
/* NULL (the default) reports nothing. */
ZELK_C_API void zelk_options_set_progress(zelk_options* options, zelk_progress_fn progress,
                                          void* user);

/* Cancels the run using the handle, from any thread (and from a signal
 * handler: it is one lock-free atomic store). The run stops at its next
 * block, removes the files it was writing and returns ZELK_INTERRUPTED. The
 * handle stays cancelled, so that a cancel just before a run starts is not
 * lost: every run with it returns ZELK_INTERRUPTED until
 * zelk_options_reset_cancel. */
ZELK_C_API void zelk_cancel(zelk_options* options);
ZELK_C_API void zelk_options_reset_cancel(zelk_options* options);

/* The message of the handle's last run, as the command prints it without
 * its leading line break (such as "Damaged archive"); "" after ZELK_OK. The
 * string stays valid until the handle's next run or its freeing. */
ZELK_C_API const char* zelk_options_message(const zelk_options* options);

/* ---- Callbacks ----------------------------------------------------------
 * Reads the next bytes of an input into data: returns how many (at most
 * size), 0 at the end, a negative count when reading failed (the run
 * returns ZELK_CANNOT_READ). After 0 or a failure it is not called again. */
typedef long (*zelk_read_fn)(void* user, void* data, size_t size);
/* Writes size bytes: returns 0, or non-zero when they could not be written
 * (the run returns ZELK_CANNOT_WRITE and calls it no more). */
typedef int (*zelk_write_fn)(void* user, const void* data, size_t size);

/* ---- Packing ------------------------------------------------------------ */

/* Packs the named files, in order, into the archive file, as the command
 * does: written under a temporary name and renamed into place when
 * complete, so a run that fails or is cancelled leaves no file behind. An
 * existing archive or empty file is replaced, any other file refused
 * (ZELK_CANNOT_CREATE). A file that cannot be opened is stored as a failed
 * entry: ZELK_PARTIAL. */
ZELK_C_API int zelk_pack_files(const char* archive, const char* const* files, size_t count,
                               zelk_options* options);

/* An entry to pack from memory: the name stored for it, exactly, and its
 * bytes, which stay in place during the run. data may be NULL when size is 0. */
typedef struct zelk_buffer_entry {
  const char* name;
  const void* data;
  size_t size;
} zelk_buffer_entry;

/* Packs the entries into an archive in memory. On ZELK_OK and ZELK_PARTIAL
 * *archive holds *size bytes that the library allocated and zelk_free
 * releases; on an error *archive is NULL and *size 0. */
ZELK_C_API int zelk_pack_to_memory(const zelk_buffer_entry* entries, size_t count,
                                   void** archive, size_t* size, zelk_options* options);

/* An entry to pack through a reader: the name stored for it, its reader with
 * the reader's user argument, and its size for progress (0 when unknown).
 * Without a reader it is stored as a failed entry (ZELK_PARTIAL). Readers are
 * called from whichever of the run's threads reads the next block, one call
 * at a time, in entry order: each entry's reader until it returns 0, then
 * the next one's. */
typedef struct zelk_reader_entry {
  const char* name;
  zelk_read_fn read;
  void* user;
  uint64_t size;
} zelk_reader_entry;

/* Packs the entries into an archive passed to write as it is made, in
 * pieces of up to 1 MiB, in archive order: from the calling thread (the
 * header, the last bytes) and from whichever thread codes the part of the
 * archive whose turn it is, one call at a time. After an error write has
 * received part of an archive. */
ZELK_C_API int zelk_pack_to_writer(const zelk_reader_entry* entries, size_t count,
                                   zelk_write_fn write, void* user, zelk_options* options);

/* ---- Unpacking, testing, listing ---------------------------------------- */

/* Restores every stored file of the archive below the handle's directory,
 * each under a temporary name renamed over "_" + stored name when complete.
 * ZELK_PARTIAL when some entries were refused (an unsafe name, a file that
 * cannot be created) while the rest were restored; the message names the
 * first refused. On an error the entry being restored is not written and
 * the ones restored before it stay. */
ZELK_C_API int zelk_unpack_file(const char* archive, zelk_options* options);

/* Decodes every stored file as zelk_unpack_file does, and writes nothing.
 * ZELK_PARTIAL when some stored name is one that unpacking would refuse. */
ZELK_C_API int zelk_test_file(const char* archive, zelk_options* options);

/* One entry of an archive, in the order stored. name is the stored name,
 * zero-terminated (it holds no zero byte); "" for a failed entry. data holds
 * the restored bytes when unpacking into memory, NULL when listing and for
 * a failed entry. */
typedef struct zelk_entry {
  char* name;
  uint64_t size;
  int failed; /* non-zero: a file that could not be opened when packing */
  void* data;
} zelk_entry;

/* The archive's entries with their sizes, decoded only as far as the block
 * lengths need. On ZELK_OK *entries holds *count entries that
 * zelk_free_entries releases; otherwise NULL and 0. */
ZELK_C_API int zelk_list_file(const char* archive, zelk_entry** entries, size_t* count,
                              zelk_options* options);

/* Restores every entry of the archive held in the size bytes at archive,
 * failed entries included, into memory: on ZELK_OK *entries holds *count
 * entries that zelk_free_entries releases; otherwise NULL and 0. */
ZELK_C_API int zelk_unpack_memory(const void* archive, size_t size, zelk_entry** entries,
                                  size_t* count, zelk_options* options);

/* Called as each stored entry's turn comes, with its stored name: returns
 * 0 to take the entry, > 0 to pass it over (the run then returns
 * ZELK_PARTIAL), < 0 to end the run with ZELK_CANNOT_WRITE. */
typedef int (*zelk_open_fn)(void* user, const char* name);

/* Restores every stored entry of the archive that read delivers. read is
 * called from the calling thread only. For each stored entry, in archive
 * order and from whichever of the run's threads has the entry's turn, one
 * call at a time: open with its name, then, when taken, write with each
 * restored block and once with size 0 when the entry is complete. Failed
 * entries are passed over without a call. open and write get user. */
ZELK_C_API int zelk_unpack_reader(zelk_read_fn read, void* read_user, zelk_open_fn open,
                                  zelk_write_fn write, void* user, zelk_options* options);

/* ---- Memory the library allocated --------------------------------------- */

/* Releases an archive from zelk_pack_to_memory; NULL is ignored. */
ZELK_C_API void zelk_free(void* memory);
/* Releases entries from zelk_list_file or zelk_unpack_memory; NULL is
 * ignored. */
ZELK_C_API void zelk_free_entries(zelk_entry* entries, size_t count);

#ifdef __cplusplus
}
#endif

#endif
