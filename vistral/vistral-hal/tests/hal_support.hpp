#pragma once
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vistral_hal/gpu.hpp"
#include "vistral_hal/window.hpp"

namespace hal_test {

// Sets (or unsets, with nullopt) an environment variable for the guard's lifetime.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Collects what is written to standard error while alive, split into lines.
class StderrLines {
 public:
  StderrLines();
  ~StderrLines();
  std::vector<std::string> take();

 private:
  bool taken_ = false;
};

// Installs an adapter provider for the guard's lifetime.
class Adapters {
 public:
  explicit Adapters(std::vector<vistral_hal::gpu::AdapterSpec> list);
  ~Adapters();
  int requests() const { return *count_; }

 private:
  std::shared_ptr<int> count_ = std::make_shared<int>(0);
  vistral_hal::gpu::AdapterProvider previous_;
};

vistral_hal::gpu::AdapterSpec adapter(vistral_hal::gpu::Backend backend, vistral_hal::gpu::DeviceType type,
                                      std::uint32_t max2d = 16384, std::string name = "fake");

// What fake surfaces answer; shared by every surface a fake window makes.
struct Script {
  vistral_hal::gpu::SurfaceCapabilities caps{
      {vistral_hal::gpu::TextureFormat::Bgra8UnormSrgb, vistral_hal::gpu::TextureFormat::Bgra8Unorm},
      {vistral_hal::gpu::PresentMode::Fifo, vistral_hal::gpu::PresentMode::Immediate},
      {vistral_hal::gpu::AlphaMode::Opaque}};
  std::deque<vistral_hal::gpu::SurfaceStatus> statuses;       // answered in turn, then Good
  std::deque<std::optional<std::string>> configure_results;  // answered in turn, then success
  std::deque<std::optional<std::string>> create_results;     // window: surface creation, then success
  int configures = 0;
  int presents = 0;
  int surfaces_created = 0;
  std::vector<std::uint8_t> last_presented;  // the texels of the last presented texture
};

class FakeSurface final : public vistral_hal::gpu::NativeSurface {
 public:
  explicit FakeSurface(std::shared_ptr<Script> script) : script_(std::move(script)) {}

 protected:
  vistral_hal::gpu::SurfaceCapabilities capabilities() const override { return script_->caps; }
  std::optional<std::string> do_configure(const vistral_hal::gpu::SurfaceConfiguration&) override;
  vistral_hal::gpu::SurfaceTexture acquire_texture(const vistral_hal::gpu::SurfaceConfiguration& config) override;
  void present_texture(vistral_hal::gpu::Texture& texture, const vistral_hal::gpu::SurfaceConfiguration&) override;

 private:
  std::shared_ptr<Script> script_;
};

class FakeWindow final : public vistral_hal::Window {
 public:
  FakeWindow(std::uint32_t w, std::uint32_t h, std::shared_ptr<Script> script = std::make_shared<Script>())
      : size{w, h}, script(std::move(script)) {}
  vistral_hal::PhysicalSize inner_size() const override { return size; }
  std::expected<std::shared_ptr<vistral_hal::gpu::NativeSurface>, std::string> create_native_surface() override;

  vistral_hal::PhysicalSize size;
  std::shared_ptr<Script> script;
};

}  // namespace hal_test
