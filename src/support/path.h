#pragma once
// Host paths and names: separators, base names, extensions, joining, the program's directory.

#include <cstddef>

// "/", "\" and ":" each end a directory part.
bool path_is_separator(char c);

// The heap texts below come from the allocation layer (alloc_text): they are
// never null, and are released with free.

// The program's directory (ending with "/", or empty), found once from the
// invocation name or the fallback and cached; with a relative path, that path
// joined to it.
char *path_search_exe(const char *invocation, const char *fallback, const char *relative);

// A heap text: path resolved against directory, "./" and "../" folded.
char *path_join_normalise(const char *directory, const char *path);

// A heap copy of path with every "\" after its root made "/"; *rest receives
// the offset after the root ("/" is the only root).
char *path_split_root(const char *path, size_t *rest);

// The text after the last separator (the whole path when none); the
// directory part is the text before it.
const char *path_basename(const char *path);

// Upper-case ASCII letters become lower case, in place.
void str_lowercase(char *text);

// Cuts path in place at the last "." of its base name.
void path_strip_ext(char *path);

// A heap text: name up to the last "." of its base name (the whole name when
// the base name has none or starts with it), followed by extension.
char *path_change_ext(const char *name, const char *extension);

// 1 when name holds a "{" after its first character and ends with "}".
int name_is_template(const char *name);

// Removes a regular file or a symbolic link (not what it points to); devices,
// FIFOs, sockets and directories stay. 0 when removed, -1 otherwise.
int path_remove_file(const char *name);

// Forgets the program's directory.
void path_reset();
