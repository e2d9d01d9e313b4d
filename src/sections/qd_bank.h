#pragma once
// Bank-switch templates: the table of memory banks, each with the template
// module of its switch code and the label prefix of its linker labels. No
// option names a template and nothing gives a bank a prefix, so the table
// stays empty for the whole run.

// Pass 1, after the global names are resolved: reads the banks' templates.
void bank_read_templates();
// Pass 2, after each input module: expands the module's bank-switch stubs.
void bank_expand_stubs();
// The number of the bank whose label prefix begins label, or -1.
int bank_index_of_label(const char *label);
