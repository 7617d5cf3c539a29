// Writes the large score of the benchmarks with 2 000 notes in each of its 16 tracks (32 000 in
// all) as score JSON to the path given, for the whole-program benchmarks that open it through
// MELVO_SCORE_JSON.
#include <cstdio>
#include <filesystem>

#include <melvo_app/io.hpp>

#include "big_score.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_big_score <file.json>\n");
    return 2;
  }
  const auto written = melvo_app::io::write_json(bench_big::score(2000), std::filesystem::path(argv[1]));
  if (!written) {
    std::fprintf(stderr, "write_big_score: %s\n", written.error().to_string().c_str());
    return 1;
  }
  return 0;
}
