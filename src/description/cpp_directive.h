#pragma once
// Description preprocessor: directive lines, conditional blocks, "#include" and "#line".

// Called with the current character "#" at the start of a line: processes this
// and every following directive and skipped line; returns at the first
// character of the next line of text.
void cpp_directive();
// Reports conditionals still open (code 4), then clears the depth and directive mode.
void cpp_check_endif();
// 1 when a file was pushed.
int cpp_include();
// Position of word in a null-ended list (the list's length when absent).
int cpp_word_index(const char *word, const char *const *list);
// No conditional level open.
void cpp_directive_reset();
