// Test plan of the safe points inside the long loops of the model passes
// and of binding (descriptions of many_records.h at 2,000 records):
//   safe-1.*: a stop that comes at the 1,000th safe point of a pass is acted
//             on before the pass ends: flattening a space's items, a paged
//             item's pages and a bus's chips, building the clusters of many
//             blocks and the default clusters of many items, and binding a
//             section to a mode of many items
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "description/qor_cluster.h"
#include "description/qor_flat.h"
#include "description/qor_locsec.h"
#include "many_records.h"
#include "qor_model_util.h"
#include "support/interrupt.h"

namespace {

constexpr int N = 2000;
constexpr int STOPPED = 3, FINISHED = 8;   // exit codes of the child

// The description read by the preprocessor and the parser only.
void parse_only(const std::string &text) {
  modeltest::fresh();
  cpptest::scratch s;
  s.write("t.dsc", text);
  std::string path = s.dir + "/t.dsc";
  FILE *f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  qor_set_message_hook(cpptest::capture_message);
  qor_cpp_set_finder(qor_find_file);
  qor_cpp_start(path.c_str(), "t.dsc", f, 0);
  qor_init_keywords();
  ASSERT_EQ(qor_parse(), 0);
  qor_cpp_finish();
}

void record_stop(int sig) { interrupt_request(sig); }

void bind_one() { qor_locate_section("x", 1, QOR_ATTR_W, nullptr); }

struct safe_case {
  const char *name;
  std::string description;
  bool load_whole;                // else parsed only, then the passes before
  std::vector<void (*)()> before;
  void (*step)();                 // where the stop comes
};

TEST(qor_safe_point, a_stop_inside_a_long_loop_is_acted_on_there) {
  const std::string paged = "cpu {\n  amode p { attr Y1; map src=0 size=" + many::hex(0x10ull * N) +
                            " dst=0 space=s page=0x10; }\n  space s { map src=0 size=" + many::hex(0x10ull * N) +
                            " dst=0 bus=b; }\n}\nmemory { chips r size=" + many::hex(0x10ull * N) +
                            " attr=w; bus b { mem addr=0 chips=r; } }\n";
  const std::vector<void (*)()> refs = {qor_resolve_amode_refs, qor_resolve_space_refs, qor_resolve_bus_refs};
  std::vector<void (*)()> flattened = refs;
  flattened.insert(flattened.end(), {qor_flatten_all_spaces, qor_flatten_all_amodes});
  const safe_case cases[] = {
      {"safe-1.1 the items of a space", many::mappings(N, many::order::ascending), false, refs,
       qor_flatten_all_spaces},
      {"safe-1.2 the pages of an item", paged, false, {refs[0], refs[1], refs[2], qor_flatten_all_spaces},
       qor_flatten_all_amodes},
      {"safe-1.3 the chips of a bus", many::chips(N, false), false, refs, qor_flatten_all_spaces},
      {"safe-1.4 clusters of many blocks", many::clusters(N), false, flattened, qor_build_clusters},
      {"safe-1.5 default clusters of many items", many::space_repeats(N), false, flattened, qor_make_default_clusters},
      {"safe-1.6 binding to a mode of many items", many::mappings(N, many::order::shuffled), true, {}, bind_one},
  };
  for (const safe_case &c : cases) {
    auto child = [&] {
      if (c.load_whole) {
        if (modeltest::load(c.description).result != QOR_LOAD_OK) _exit(9);
      } else {
        parse_only(c.description);
        for (void (*pass)() : c.before) pass();
      }
      std::signal(SIGUSR1, record_stop);
      interrupt_set_action([] { _exit(STOPPED); });
      setenv("QAVEN_TEST_SIGNAL_AT_POLL", ("1000," + std::to_string(SIGUSR1)).c_str(), 1);
      interrupt_test_hooks();
      c.step();
      _exit(FINISHED);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(STOPPED), "") << c.name;
  }
}

} // namespace
