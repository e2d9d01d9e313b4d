#pragma once
// Start-up: the front end, the banner and the registrations of the run.

#include <cstdio>

#include "support/product.h"

using usage_fn = void (*)(FILE *stream);

// Front end: argument files, -V, -?, the banner. *argc and *argv become a
// heap vector the front end keeps (its words may be replaced by the option
// reader) and the reset frees. Returns 1 when the run stops here (version or
// usage printed), else 0.
int startup_front(int *argc, char ***argv, usage_fn usage);
void startup_usage_if_no_args();
void startup_no_banner();
void startup_no_argfiles();

// Program name: base name of the invocation path, extension cut, lower-cased.
void startup_set_prog_name(const char *invocation);

void banner_print();                       // on stderr
const char *banner_text();                 // both banner lines
const char *banner_product_line();         // "KORVANE TriCore locator"
void banner_set_variant(const char *word);

// The out-of-memory report (F411 and the exit routine) for the allocation
// layer, the standard containers, the memory manager and the AVL trees; the
// first registration of the run, so that no allocation of the run goes without.
void startup_alloc_init();
void startup_init();                       // registrations after the front end
// The front end's settings, the program name and the banner as at start-up.
void startup_reset();
