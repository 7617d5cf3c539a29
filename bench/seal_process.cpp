// Sealing 100 versions of the large score as a whole process, timed against
// `b3sum --num-threads 1` on the same bytes by bench/seal_vs_b3sum.sh:
//   seal_process --fixtures DIR   writes DIR/versions.bin (the 100 encoded versions back to back)
//   seal_process --seal           builds the score and seals the 100 versions
//   seal_process --save FILE      seals them and writes the project file (for comparing its bytes)
// Not a Google Benchmark program: it links only what sealing needs, so the process start it pays is
// that of a small command line tool, as b3sum's is, and not that of the benchmark library, fmt and
// ICU, which the loader would otherwise map and relocate before every run.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <base/fs.hpp>
#include <melvo_proyecto/proyecto.hpp>

#include "big_score.hpp"
#include "seal_versions.hpp"

namespace {

int write_fixtures(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::vector<std::uint8_t> all;
  for (const auto& e : bench_seal::encodings(bench_big::score())) all.insert(all.end(), e.begin(), e.end());
  if (!base::write_file(dir / "versions.bin", std::span<const std::uint8_t>(all))) return 1;
  std::printf("versions.bin %zu bytes\n", all.size());
  return 0;
}

// The built score is moved into the project: a copy is nothing a musician's session pays.
int seal(const char* save_to) {
  auto p = melvo_proyecto::Proyecto::nuevo("bench", bench_big::score());
  if (bench_seal::seal_into(p) == 0) return 1;
  if (save_to && !p.guardar(save_to)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--fixtures") == 0) return write_fixtures(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--seal") == 0) return seal(nullptr);
  if (argc == 3 && std::strcmp(argv[1], "--save") == 0) return seal(argv[2]);
  std::fprintf(stderr, "usage: seal_process --fixtures DIR | --seal | --save FILE\n");
  return 2;
}
