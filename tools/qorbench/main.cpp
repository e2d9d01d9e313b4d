/*
 * qor_bench: how loading a description and binding sections to it grow.
 * Each workload is run at 10,000, 30,000 and 100,000 units; the table shows
 * the time of each step and the growth exponent between neighbouring sizes
 * (log(t2/t1) / log(n2/n1)), so a step that grows near n log n shows an
 * exponent close to 1. A benchmark, not a test: nothing here is checked.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "description/qor_load.h"
#include "description/qor_locsec.h"
#include "description/qor_model.h"
#include "driver/run_reset.h"
#include "ieee695/i3e_all1.h"
#include "many_records.h"

namespace {

using clock_type = std::chrono::steady_clock;

const char *const target_part = R"(
cpu {
  amode far { attr Y1; map src=0 size=0x1000000 dst=0 space=lin; }
  space lin { map src=0 size=0x800000 dst=0 bus=b label=rom; map src=0x800000 size=0x800000 dst=0x800000 bus=b label=ram; }
}
memory { chips flash size=0x800000 attr=r; chips sram size=0x800000 attr=w;
  bus b { mem addr=0 chips=flash; mem addr=0x800000 chips=sram; } }
)";

struct workload {
  const char *name;
  std::string (*description)(int n);
  void (*bind)(int n);
};

// n named section statements in 10 clusters; n requests by name.
std::string named_statements(int n) {
  std::string d = std::string(target_part) + "software { layout { space lin { block ram {\n";
  for (int c = 0; c < 10; c++) {
    d += "cluster c" + std::to_string(c) + " { amode far {\n";
    for (int k = c; k < n; k += 10) d += "section \"s" + std::to_string(k) + "\";\n";
    d += "} }\n";
  }
  return d + "} } } }\n";
}

void bind_named(int n) {
  for (int k = 0; k < n; k++) qor_locate_section(("s" + std::to_string(k)).c_str(), 1, 0x1, nullptr);
}

// A few unnamed statements; n requests that each make a record.
std::string unnamed_statements(int) {
  std::string d = target_part;
  return d + "software { layout { space lin {\n"
         "block rom { cluster code { amode far { section selection = x; section selection = R; copy; } } }\n"
         "block ram { cluster data { amode far { section selection = w; stack length = 0x100; } } }\n"
         "} } }\n";
}

void bind_unnamed(int n) {
  const unsigned short attrs[] = {0x10, 0x2, 0x41, 0x1, 0x1000, 0x9};
  for (int k = 0; k < n; k++) qor_locate_section(("o" + std::to_string(k)).c_str(), 1, attrs[k % 6], nullptr);
}

// A paged mode whose flattened list has n pieces.
std::string paged_mode(int n) {
  char size[32];
  std::snprintf(size, sizeof size, "0x%x", n * 0x10);
  return std::string("cpu {\n  amode p { attr Y1; map src=0 size=") + size + " dst=0 space=s page=0x10; }\n"
         "  space s { map src=0 size=" + size + " dst=0 bus=b; }\n}\nmemory { chips r size=" + size +
         " attr=w; bus b { mem addr=0 chips=r; } }\n";
}

void bind_nothing(int) {}

// The descriptions of many records of one kind that the tests load.
std::string shuffled_mappings(int n) { return many::mappings(n, many::order::shuffled); }
std::string chips_in_a_row(int n) { return many::chips(n, false); }
std::string chips_apart(int n) { return many::chips(n, true); }
std::string mode_chain(int n) { return many::mode_chain(n, false); }

// n requests "s<k>" in mode 1 for writable data.
void bind_each_statement(int n) {
  for (int k = 0; k < n; k++) qor_locate_section(("s" + std::to_string(k)).c_str(), 1, 0x1, nullptr);
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void quiet(int, const char *, const char *) {}

// Every load starts from the state of a new run.
void fresh_run() {
  run_reset();
  i3e_mufom_init(sizeof(MUFOM), nullptr, 0, nullptr, nullptr);
}

} // namespace

int main() {
  const workload workloads[] = {
      {"named statements", named_statements, bind_named},
      {"unnamed statements", unnamed_statements, bind_unnamed},
      {"paged mode", paged_mode, bind_nothing},
      {"mapping items", shuffled_mappings, bind_nothing},
      {"chips in a row", chips_in_a_row, bind_nothing},
      {"chips apart", chips_apart, bind_nothing},
      {"clusters", many::clusters, bind_each_statement},
      {"statements of a cluster", many::statements, bind_each_statement},
      {"chained modes", mode_chain, bind_nothing},
      {"space definitions", many::space_repeats, bind_nothing},
  };
  const int sizes[] = {10000, 30000, 100000};
  char dir[] = "/tmp/qor_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string path = std::string(dir) + "/bench.dsc";
  std::printf("| workload | n | load s | exponent | bind s | exponent |\n|---|---|---|---|---|---|\n");
  for (const workload &w : workloads) {
    double last_load = 0, last_bind = 0;
    for (int i = 0; i < 3; i++) {
      int n = sizes[i];
      std::ofstream(path) << w.description(n);
      fresh_run();
      auto start = clock_type::now();
      int result = qor_load_description(path.c_str(), quiet, nullptr);
      double load = seconds_since(start);
      start = clock_type::now();
      w.bind(n);
      double bind = seconds_since(start);
      // below a millisecond the clock says nothing about growth
      auto exponent = [&](double t, double last) {
        if (i == 0 || last < 1e-3 || t < 1e-3) return std::string("");
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", std::log(t / last) / std::log(double(n) / sizes[i - 1]));
        return std::string(text);
      };
      std::printf("| %s | %d | %.3f | %s | %.3f | %s |%s\n", w.name, n, load, exponent(load, last_load).c_str(), bind,
                  exponent(bind, last_bind).c_str(), result ? " (load result not 0)" : "");
      last_load = load;
      last_bind = bind;
    }
  }
  unlink(path.c_str());
  rmdir(dir);
  return 0;
}
