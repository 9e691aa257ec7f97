// The download page scan against the plainest possible pass over the same bytes: memchr for a byte
// that the page does not hold. Both run on a realistic download page of 2 MiB (the largest page the
// client scans) built in memory; the last line printed is the ratio of the two throughputs, measured
// in the same run. The scan should reach at least a third of memchr's speed.
#include "desktop/update/scan.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Deterministic, so that every run scans the same page.
class Random {
public:
  // Each xor-shift step can be undone, so a non-zero state never becomes zero. A zero seed would
  // give zero for ever.
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Needs n above zero. The result lies in 0 to n - 1.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
  std::uint64_t state_ = 0x9e3779b97f4a7c15u;
};

// Takes one draw per digit, so 64 digits move the generator on by 64 steps and alter whatever is
// drawn after them.
std::string hex(Random& random, std::size_t digits) {
  static constexpr char alphabet[] = "0123456789abcdef";
  std::string text;
  while (text.size() < digits) {
    text += alphabet[random.below(16)];
  }
  return text;
}

std::string installer(const std::string& version, const char* arch = "x64") {
  return "Quorvale_" + version + "_" + arch + "-setup.exe";
}

// A release archive as a download site would publish it: a head with styles and scripts, a table
// with one row per release (four files each, with sizes and checksums), release notes in several
// languages, comments and small scripts between the rows that name staged builds, and the latest
// release, 0.6.3, in a section near the end.
std::string download_page(std::size_t size) {
  // A new generator on each call starts from the same seed; a shared one would make a second page
  // differ from the first.
  Random random;
  static const char* const notes[] = {
      "Voice channels reconnect after the network comes back · Sprachkanäle verbinden sich wieder.",
      "Faster start on slow disks; fixes for notifications on Windows 11 · Démarrage plus rapide.",
      "New emoji picker with skin tones — Новый выбор эмодзи, исправления чата и уведомлений.",
      "Downloads keep their names; the status panel shows each file for five seconds. 🎧 💬",
  };
  // The script in the head names builds 9.0.0 and 9.1.0, both above 0.6.3. A scan that took script
  // text for page text would return one of them, and the check in main would stop the run.
  std::string page = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quorvale · all downloads</title>
<link rel="stylesheet" href="/assets/site.css">
<style>
  body { font-family: system-ui, sans-serif; margin: 0 auto; max-width: 72rem; color: #1d2330; }
  table.downloads { border-collapse: collapse; width: 100%; }
  table.downloads td, table.downloads th { padding: 0.35rem 0.6rem; border-bottom: 1px solid #e3e6ee; }
  .sha { font-family: ui-monospace, monospace; font-size: 0.8em; color: #667; }
  a[href$="_x64-setup.exe"]::after { content: " (recommended)"; }
</style>
<script>
  window.quorvaleChannels = { nightly: "Quorvale_9.0.0_x64-setup.exe", canary: "Quorvale_9.1.0_x64-setup.exe" };
  document.addEventListener("DOMContentLoaded", function () {
    var rows = document.querySelectorAll("tr.release");
    rows.forEach(function (row) { if (row.dataset.beta === "1") row.classList.add("beta"); });
  });
</script>
</head>
<body>
<header class="site"><nav><a href="/">Quorvale</a> <a href="/site/downloads">Downloads</a> <a href="/site/help">Help</a></nav>
<h1>All Quorvale downloads</h1><p>Every release with its checksums · Alle Versionen · Toutes les versions</p></header>
<main>
<table class="downloads">
<thead><tr><th>Release</th><th>Date</th><th>Files</th><th>Notes</th></tr></thead>
<tbody>
)html";
  // Put together before the rows because the loop needs its length to leave room for it.
  const std::string latest = R"html(</tbody>
</table>
<section id="latest"><h2>Latest release</h2>
<p>Quorvale 0.6.3 for Windows: <a href="/files/0.6.3/Quorvale_0.6.3_x64-setup.exe">Quorvale_0.6.3_x64-setup.exe</a> (86.4 MB)</p>
<p>Windows on ARM: <a href="/files/0.6.3/Quorvale_0.6.3_arm64-setup.exe">Quorvale_0.6.3_arm64-setup.exe</a></p>
</section>
</main>
<footer><p>© Quorvale · <a href="/site/downloads">back to the download page</a></p></footer>
</body>
</html>
)html";
  // The loop has no condition of its own; it ends at the size check below.
  for (std::size_t row = 0;; ++row) {
    // Versions fall as rows advance: row 0 is 0.5.399, row 399 is 0.5.0, row 400 is 0.4.399, and
    // row 2400 starts again at 0.5.399. The minor part stays at 5 or less, so no row can beat
    // 0.6.3, while the first row already beats the running version 0.5.7.
    const std::string version = "0." + std::to_string(5 - row / 400 % 6) + "." + std::to_string(399 - row % 400);
    std::string block = "<tr class=\"release\" id=\"r" + std::to_string(row) + "\">\n  <td class=\"version\"><a href=\"#r" +
                        std::to_string(row) + "\">" + version + "</a></td>\n  <td class=\"date\"><time datetime=\"2024-0" +
                        std::to_string(1 + row % 9) + "-1" + std::to_string(row % 10) + "\">1" + std::to_string(row % 10) +
                        " " + "March 2024</time></td>\n  <td class=\"files\"><ul>\n";
    const std::string files[] = {installer(version), installer(version, "arm64"), "Quorvale_" + version + "_x64_en-US.msi",
                                 "Quorvale_" + version + "_x64-portable.zip"};
    for (const auto& file : files) {
      // Sizes run from 80.0 to 88.9, always four characters, and the checksum always has 64
      // digits. The length of a row therefore does not depend on the numbers drawn.
      block += "    <li><a href=\"/files/" + version + "/" + file + "\" download>" + file + "</a> <span class=\"size\">" +
               std::to_string(80 + random.below(9)) + "." + std::to_string(random.below(10)) +
               " MB</span> <code class=\"sha\">" + hex(random, 64) + "</code></li>\n";
    }
    block += "  </ul></td>\n  <td class=\"notes\"><p>" + std::string(notes[row % 4]) + "</p></td>\n</tr>\n";
    // Rows 24, 49, 74 and so on carry decoys. Row 24 puts 9.24.0 in a comment, 9.24.1 in a script
    // and 9.24.2 in a style; each would win over 0.6.3 if the scan read any of those places as
    // text.
    if (row % 25 == 24) {
      block += "<!-- mirror sync " + std::to_string(row) + ": " + installer("9." + std::to_string(row) + ".0") +
               " -->\n<script>window.quorvaleMirrorCheck = \"" + installer("9." + std::to_string(row) + ".1") +
               "\";</script>\n<style>tr.beta a[href$=\"" + installer("9." + std::to_string(row) + ".2") +
               "\"] { opacity: 0.5; }</style>\n";
    }
    // Counting the closing section here keeps the finished page within the size, short of it by
    // less than one block. A block that does not fit is dropped whole, so no row is cut in half. A
    // size too small for even the head and the closing section is exceeded, as both are always
    // written.
    if (page.size() + block.size() + latest.size() > size) {
      break;
    }
    page += block;
  }
  page += latest;
  return page;
}

// Built on the first call and kept until exit. Main calls it before the benchmarks start, so
// building the page is not part of any measured time.
const std::string& page() {
  static const std::string text = download_page(desktop::largest_usable_page);
  return text;
}

void scan(benchmark::State& state) {
  const std::string& text = page();
  for (auto _ : state) {
    // The arguments are the same as in main's check, so the call being timed is the one whose
    // answer was verified.
    auto found = desktop::newest_listed_version(text, desktop::installer_suffix, "0.5.7");
    benchmark::DoNotOptimize(found);
  }
  // The library turns this total into the bytes_per_second counter, which ThroughputReporter
  // reads.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Main looks the result up by this exact name; if the two differ, the ratio is left out without an
// error.
BENCHMARK(scan)->Name("newest_listed_version");

void absent_byte(benchmark::State& state) {
  const std::string& text = page();
  for (auto _ : state) {
    // A byte that occurred in the page would end the pass early and make the reference rate look
    // too high.
    const void* found = std::memchr(text.data(), '\x01', text.size());
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(absent_byte)->Name("memchr");

// Prints as usual and keeps each benchmark's throughput for the ratio.
class ThroughputReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto counter = run.counters.find("bytes_per_second");
      // Skips failed runs and aggregates such as the mean over repetitions. If several runs share
      // a name, the last one is kept.
      if (!run.error_occurred && run.run_type == Run::RT_Iteration && counter != run.counters.end()) {
        throughput[run.benchmark_name()] = counter->second.value;
      }
    }
  }
  std::map<std::string, double> throughput;
};

} // namespace

int main(int argc, char** argv) {
  // Checks the answer before timing it, since the speed of a scan that stops early or picks a
  // decoy would mean nothing.
  const auto found = desktop::newest_listed_version(page(), desktop::installer_suffix, "0.5.7");
  if (found != "0.6.3") {
    std::fprintf(stderr, "the benchmark page does not list 0.6.3 as its newest installer\n");
    return 1;
  }
  std::printf("download page: %zu bytes, %zu \"<\"\n", page().size(),
              static_cast<std::size_t>(std::count(page().begin(), page().end(), '<')));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  ThroughputReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto scan_rate = reporter.throughput.find("newest_listed_version");
  const auto memchr_rate = reporter.throughput.find("memchr");
  // A benchmark filter can leave either result out, and then no ratio is printed. Otherwise 4 GB/s
  // against 10 GB/s prints 0.400; the ratio does not change the exit status.
  if (scan_rate != reporter.throughput.end() && memchr_rate != reporter.throughput.end() && memchr_rate->second > 0) {
    std::printf("scan/memchr throughput ratio: %.3f (target at least 0.333)\n", scan_rate->second / memchr_rate->second);
  }
  return 0;
}
