// The Markdown of `make bench`. A time is the median of a program's finished
// runs, a memory figure the largest peak; a peer's ratios are the medians of
// qaven's figure over the peer's, pair by pair. A growth exponent compares a
// row with the one above it in the same style.
#include "bench_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Sorts a copy, so the caller's order is kept. With an odd count it takes the middle value; with
// an even count it averages the two middle values, e.g. {3, 1, 2, 4} sorts to 1, 2, 3, 4 and gives
// (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Writes one double with a printf format into a 32-character buffer; snprintf cuts anything
// longer.
std::string format(const char *fmt, double v) {
  char text[32];
  std::snprintf(text, sizeof text, fmt, v);
  return text;
}

// A comma goes before each digit whose count of digits left, itself included, is a multiple of
// three. For 1234567 that is before index 1 (6 left) and index 4 (3 left), giving "1,234,567".
std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n), text;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// Widens modules to 64 bits before multiplying, so the product of two 32-bit counts cannot wrap.
uint64_t section_count(const bench_shape &s) { return uint64_t{s.modules} * s.sections; }

// Only a figure passing this test feeds growth, the million comparison or a peer's ratios.
bool usable(const bench_figure &f) { return f.ran && !f.failed && !f.over_bound && !f.seconds.empty(); }

// Checks in order: not run gives "-", failure wins over the bound, and a run over the bound shows
// the bound itself, e.g. "> 60 s".
std::string time_of(const bench_figure &f, double bound) {
  if (!f.ran) return "-";
  if (f.failed) return "failed";
  return f.over_bound ? "> " + format("%g", bound) + " s" : format("%.3f s", median(f.seconds));
}

// Unlike the time column, a run over the bound shows "-" here even when it also failed. Peak KB
// becomes MB by dividing by 1024, e.g. 51200 KB gives "50.0 MB".
std::string memory_of(const bench_figure &f) {
  if (!f.ran || f.over_bound) return "-";
  return f.failed ? "failed" : format("%.1f MB", f.peak_kb / 1024.0);
}

// log(t2/t1) / log(n2/n1) from the row above (`before`, null for none).
std::string growth(const bench_figure *before, const bench_shape *before_size, const bench_figure &f,
                   const bench_shape &size) {
  // Both figures must be usable. E.g. 2 s at 100,000 sections, then 20 s at 1,000,000, gives
  // log(10) / log(10) = "1.00", the value for linear growth.
  if (!before || !usable(*before) || !usable(f)) return "-";
  return format("%.2f", std::log(median(f.seconds) / median(before->seconds)) /
                            std::log(double(section_count(size)) / double(section_count(*before_size))));
}

// The caller passes usable_pair only when both the peer and qaven are usable, so a peer's ratios
// show "-" whenever either side is not.
std::string ratio(const std::vector<double> &ratios, bool usable_pair) {
  return usable_pair && !ratios.empty() ? format("%.2f", median(ratios)) : "-";
}

std::string header(const std::vector<bench_peer> &peers, const bench_setting &s) {
  std::string names, order;
  for (size_t k = 0; k < peers.size(); k++) {
    // Joins the names as "a", "a and b" or "a, b and c": a comma before each middle name and "and"
    // before the last.
    names += std::string(k == 0 ? "" : k + 1 < peers.size() ? ", " : " and ") + peers[k].name;
    // Only found peers take part in a round, so only they appear in the run order.
    if (peers[k].found) order += std::string(order.empty() ? "" : ", ") + "qaven, " + peers[k].name;
  }
  if (order.empty()) order = "qaven alone";
  // Chooses "round" or "rounds" by the count.
  std::string t = "## qaven, " + names + " (seed " + std::to_string(s.seed) + ", " + std::to_string(s.runs) +
                  (s.runs == 1 ? " round)\n\n" : " rounds)\n\n");
  t += "Machine: " + std::to_string(s.processors) + " processors, load average " + s.load_start +
       " at the start, " + s.load_end + " at the end.\n\n";
  t += "Each round runs qaven before each peer in turn (" + order +
       "), so every peer run is paired with the qaven run just before it; each peer runs with its own defaults "
       "(lld with threads on every processor). A time is the median wall "
       "time of a program's runs, a memory figure its largest peak resident memory; a peer's ratios are qaven's "
       "time and peak memory over the peer's, taken pair by pair, and their median. Growth is log(t2/t1) / "
       "log(n2/n1) against the row above. A peer run still going after " + format("%g", s.bound) +
       " s is stopped and shown as \"> " + format("%g", s.bound) +
       " s\", without a pair, and that peer is not run again on that workload. Each peer's output is checked: "
       "every section at its label in the chip of its kind, aligned, none overlapping, its bytes with every "
       "reference resolved.\n\n";
  for (const bench_peer &p : peers)
    t += p.found ? "- " + std::string(p.name) + ": " + p.program + ", " + p.version + "\n"
                 : "- " + std::string(p.name) + ": " + p.program + " not found (Debian package " + p.package +
                       "): its columns are dashes.\n";
  if (!s.assembler) t += "- as not found (Debian package binutils): no peer ran.\n";
  return t + "\n";
}

std::string table_row(const bench_row &r, const bench_row *above, double bound) {
  const bench_shape *above_size = above ? above->size : nullptr;
  // The leading cells give shape, style, comma-grouped section count and qaven's three figures.
  std::string t = "| " + std::to_string(r.size->modules) + " x " + std::to_string(r.size->sections) + " | " +
                  bench_style_name(r.style) + " | " + with_commas(section_count(*r.size)) + " | " +
                  time_of(r.qaven, bound) + " | " + memory_of(r.qaven) + " | " +
                  growth(above ? &above->qaven : nullptr, above_size, r.qaven, *r.size) + " |";
  // Indexes r.peers and above->peers with the same k, so every row holds one figure per peer, in
  // the peer list's order.
  for (size_t k = 0; k < r.peers.size(); k++) {
    const bench_figure &f = r.peers[k];
    const bool paired = usable(f) && usable(r.qaven);
    t += " " + time_of(f, bound) + " | " + memory_of(f) + " | " +
         growth(above ? &above->peers[k] : nullptr, above_size, f, *r.size) + " | " +
         ratio(f.time_ratios, paired) + " | " + ratio(f.memory_ratios, paired) + " |";
  }
  return t + "\n";
}

std::string table(const std::vector<bench_row> &rows, const std::vector<bench_peer> &peers, double bound) {
  // The header and the rule both add five columns per peer, matching the five cells table_row
  // appends for each.
  std::string t = "| workload | style | sections | qaven time | qaven memory | qaven growth |";
  std::string rule = "|---|---|---:|---:|---:|---:|";
  for (const bench_peer &p : peers) {
    const std::string n = p.name;
    t += " " + n + " time | " + n + " memory | " + n + " growth | qaven/" + n + " time | qaven/" + n + " memory |";
    rule += "---:|---:|---:|---:|---:|";
  }
  t += "\n" + rule + "\n";
  for (size_t i = 0; i < rows.size(); i++)
    t += table_row(rows[i], i > 0 && rows[i - 1].style == rows[i].style ? &rows[i - 1] : nullptr, bound);
  return t;
}

// t(1M) / (10 t(100k)) per style: 1 when the time grows in proportion.
std::string million_growth(const std::vector<bench_row> &rows) {
  std::string t;
  for (size_t i = 1; i < rows.size(); i++) {
    const bench_row &small = rows[i - 1], &large = rows[i];
    // Uses only adjacent rows of the same style sized exactly 100,000 and then 1,000,000 sections,
    // with both qaven figures usable. E.g. 0.5 s and 6 s gives 6 / (10 × 0.5) = "1.20".
    if (small.style != large.style || section_count(*small.size) != 100000 || section_count(*large.size) != 1000000 ||
        !usable(small.qaven) || !usable(large.qaven))
      continue;
    t += std::string(t.empty() ? "" : ", ") + bench_style_name(large.style) + " " +
         format("%.2f", median(large.qaven.seconds) / (10 * median(small.qaven.seconds)));
  }
  // Produces nothing when no style has the pair, so the report omits the line.
  return t.empty() ? "" : "\nqaven's time from 100,000 to 1,000,000 sections, t(1M) / (10 t(100k)): " + t + ".\n";
}

std::string failures(const std::vector<bench_row> &rows, const std::vector<bench_peer> &peers) {
  std::string t;
  for (const bench_row &r : rows) {
    const std::string where = std::string(" on ") + r.size->name + " " + bench_style_name(r.style) + ": ";
    if (r.qaven.failed) t += "\nqaven" + where + r.qaven.why + "\n";
    for (size_t k = 0; k < r.peers.size(); k++)
      if (r.peers[k].failed) t += "\n" + std::string(peers[k].name) + where + r.peers[k].why + "\n";
  }
  return t;
}

}  // namespace

std::string bench_report(const std::vector<bench_row> &rows, const std::vector<bench_peer> &peers,
                         const bench_setting &setting) {
  // Joins the sections in the order the header describes: the text, the table, the million-section
  // line, then the failure notes.
  return header(peers, setting) + table(rows, peers, setting.bound) + million_growth(rows) + failures(rows, peers);
}
