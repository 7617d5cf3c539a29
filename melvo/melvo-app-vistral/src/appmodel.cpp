/*
 * Supplies the dark theme and the projects folder. The theme expands a table of packed colours
 * into float channels, slot by slot. For the folder, one function picks a default path, one tests
 * ownership, and one creates what is missing and then runs that same test, so a folder found and a
 * folder just made are judged alike.
 */
#include "melvo_app_vistral/appmodel.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <base/fs.hpp>

namespace melvo_app_vistral::appmodel {

namespace {

vistral_raster::Color hex(std::uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

}  // namespace

vistral_theme::Theme tema_oscuro() {
  static constexpr std::array<std::uint32_t, 16> kColores = {
      0x0E1016, 0x161A24, 0x12161E, 0x10141C, 0x141A26, 0x242A38, 0x364056, 0x3A4E80,
      0x242C3C, 0xD6DEE8, 0x8C98AA, 0x5F697A, 0xDC6E6E, 0x2E3646, 0x6E8CDC, 0x6E8CDC,
  };
  vistral_theme::Theme tema;
  tema.name = "Dark";
  for (std::size_t i = 0; i < kColores.size(); ++i) tema.colors[i] = hex(kColores[i]);
  return tema;
}

std::filesystem::path carpeta_proyectos_por_defecto() {
  if (auto datos = base::dirs::data_home()) return *datos / "melvo" / "proyectos";
  return base::dirs::temp_dir() / "melvo-proyectos";
}

bool carpeta_propia(const std::filesystem::path& carpeta) {
  struct stat st {};
  // lstat does not follow links, so a symlink to a directory is refused. A path that does not
  // exist yet counts as own.
  if (::lstat(carpeta.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::expected<void, std::string> asegurar_carpeta_propia(const std::filesystem::path& carpeta) {
  if (carpeta.empty()) return std::unexpected(std::string("carpeta vacía"));
  struct stat st {};
  if (::lstat(carpeta.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(std::string(std::strerror(errno)));
    if (carpeta.has_parent_path() && carpeta.parent_path() != carpeta) {
      std::error_code ec;
      std::filesystem::create_directories(carpeta.parent_path(), ec);
      if (ec) return std::unexpected(ec.message());
    }
    // EEXIST is let through because another process may create the folder after the lstat; the
    // ownership test below then decides.
    if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(std::string(std::strerror(errno)));
    }
  }
  if (!carpeta_propia(carpeta)) {
    return std::unexpected(carpeta.string() + " no es una carpeta propia");
  }
  return {};
}

Model::Model() = default;
Model::~Model() = default;
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;

}  // namespace melvo_app_vistral::appmodel
