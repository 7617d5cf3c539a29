#pragma once
// A test's window writes only in the test's own folders: settings in `dir`/config, the data folder
// (projects beside it, rescue copies at quit) in `dir`/data and the temporary folder in `dir`/tmp,
// never the user's. The variables are given back as they were when the test ends.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace prueba_app {

class CarpetasPropias {
 public:
  explicit CarpetasPropias(const std::filesystem::path& dir) {
    for (const auto& [variable, carpeta] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                            std::pair{"TMPDIR", "tmp"}}) {
      std::filesystem::create_directories(dir / carpeta);
      const char* antes = std::getenv(variable);
      antes_.emplace_back(variable, antes ? std::optional<std::string>(antes) : std::nullopt);
      ::setenv(variable, (dir / carpeta).c_str(), 1);
    }
  }
  ~CarpetasPropias() {
    for (const auto& [variable, antes] : antes_) {
      if (antes) {
        ::setenv(variable.c_str(), antes->c_str(), 1);
      } else {
        ::unsetenv(variable.c_str());
      }
    }
  }
  CarpetasPropias(const CarpetasPropias&) = delete;
  CarpetasPropias& operator=(const CarpetasPropias&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> antes_;
};

}  // namespace prueba_app
