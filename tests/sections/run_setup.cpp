#include "run_setup.h"

#include <cstdlib>
#include <vector>

#include "driver/opt.h"
#include "driver/run_reset.h"
#include "driver/target.h"
#include "run/tgt.h"
#include "support/alloc.h"

namespace setup {

void option(const char *word) {
  char *letters = alloc_text(word + 1);
  opt_parse_option(letters);
  std::free(letters);
}

// The reader owns the words while it reads: a joined word replaces its successor.
void command_line(const std::vector<const char *> &words) {
  std::vector<char *> list{alloc_text("qaven")};
  for (const char *w : words) list.push_back(alloc_text(w));
  opt_parse_args(static_cast<int>(list.size()), list.data());
  for (char *w : list) std::free(w);
}

void tricore() {
  target_desc_new();
  target_init();
}

tricore_run::~tricore_run() { run_reset(); }

}  // namespace setup
