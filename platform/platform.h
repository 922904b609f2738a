// The operating-system layer. Everything the program asks of the system
// (its own path, full paths, directories, safe file replacement, starting a
// process, CPU time, the environment) goes through these functions, so the
// rest of the code stays the same on POSIX systems and on Windows.
//
// All functions report failure by their result and never print. Buffers are
// caller-owned; a result that does not fit its buffer is a failure and leaves
// the buffer holding an empty string.
#pragma once
#include <cstddef>
#include <cstdint>

// Full path of the running executable.
bool platform_exe_path(char *out, size_t size);
// Absolute, normalised form of `path` (the file need not exist).
bool platform_abspath(const char *path, char *out, size_t size);
// Current working directory / change it.
bool platform_getcwd(char *out, size_t size);
bool platform_chdir(const char *path);
// Creates one directory; true also when it already exists as a directory.
bool platform_mkdir(const char *path);
// Creates a directory and its missing parents.
bool platform_mkdirs(const char *path);
bool platform_file_exists(const char *path);
bool platform_is_directory(const char *path);
bool platform_remove_file(const char *path);

// Replaces `path` with `size` bytes of `data` without ever leaving a partial
// file behind: the bytes go to a temporary file in the same directory, which
// is flushed to disk and then renamed over the target. On failure the old
// file is untouched and the temporary file removed.
bool platform_replace_file(const char *path, const void *data, size_t size);
// Renames `from` to `to`, replacing `to`, with the write flushed through.
bool platform_move_replace(const char *from, const char *to);
// Flushes an open stdio stream's data to the disk.
bool platform_fsync_stream(void *stdio_file);

// Starts `exe` with the arguments `argv[0..argc)` (argv excludes the program
// name) as a detached process in the current directory and returns without
// waiting. `error` (may be null) receives the system error code on failure.
bool platform_spawn_detached(const char *exe, int argc, const char *const *argv,
                             unsigned long *error);

// Seconds of CPU time this process has used (user + system); -1 when the
// system cannot tell.
double platform_process_cpu_seconds();

// Environment lookup; null when unset. `platform_setenv` with a null value
// removes the variable.
const char *platform_getenv(const char *name);
bool platform_setenv(const char *name, const char *value);
// A diagnostic switch: on when set, not empty and not starting with '0'.
inline bool platform_env_flag(const char *name) {
  const char *v = platform_getenv(name);
  return v && v[0] && v[0] != '0';
}

// Last system error as text, for messages.
const char *platform_last_error_text();

// Directory separator test ('/' and, on Windows, '\\').
bool platform_is_separator(char c);
