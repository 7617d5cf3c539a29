#pragma once
// What the application benchmarks run in: folders of their own for the projects and the settings,
// no sound device, no score or bank named from outside, and a way to silence standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench_env {

// Private folders for the projects and the settings, removed at the end.
struct Carpetas {
  std::filesystem::path dir;
  explicit Carpetas(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    ::setenv("MELVO_PROJ_DIR", (dir / "proyectos").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("MELVO_SCORE_JSON");
    ::unsetenv("MELVO_SF2");
  }
  ~Carpetas() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Carpetas(const Carpetas&) = delete;
  Carpetas& operator=(const Carpetas&) = delete;
};

// Standard error to /dev/null while it lives: init writes its start-up lines on every run.
class SinStderr {
 public:
  SinStderr() : err_(::dup(2)), nulo_(::open("/dev/null", O_WRONLY)) {
    if (nulo_ >= 0) ::dup2(nulo_, 2);
  }
  ~SinStderr() {
    if (err_ >= 0) {
      ::dup2(err_, 2);
      ::close(err_);
    }
    if (nulo_ >= 0) ::close(nulo_);
  }
  SinStderr(const SinStderr&) = delete;
  SinStderr& operator=(const SinStderr&) = delete;

 private:
  int err_;
  int nulo_;
};

}  // namespace bench_env
