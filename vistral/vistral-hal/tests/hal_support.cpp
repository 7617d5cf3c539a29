/*
 * Gives the tests control over what the library finds around it. Guards change the environment,
 * standard error or the adapter provider and undo the change when destroyed. A fake window passes
 * its Script to each surface it creates; both take their answers from its queues and count calls
 * in it, so a test can queue replies beforehand and read the outcome afterwards.
 */
#include "hal_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace hal_test {

EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied before the change, because setenv and unsetenv may invalidate the pointer that getenv
  // returned.
  if (const char* v = std::getenv(name)) old_ = v;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

EnvVar::~EnvVar() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

StderrLines::StderrLines() { testing::internal::CaptureStderr(); }

StderrLines::~StderrLines() {
  // GoogleTest allows one capture of standard error at a time, so an open one must be ended here.
  if (!taken_) (void)testing::internal::GetCapturedStderr();
}

std::vector<std::string> StderrLines::take() {
  // Reading the text ends the capture, so take works once per guard.
  taken_ = true;
  std::istringstream in(testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Adapters::Adapters(std::vector<vistral_hal::gpu::AdapterSpec> list) {
  // The provider shares the counter instead of pointing at the guard, so it stays valid on its
  // own.
  auto count = count_;
  previous_ = vistral_hal::gpu::set_adapter_provider([list, count] {
    ++*count;
    return list;
  });
}

Adapters::~Adapters() { vistral_hal::gpu::set_adapter_provider(previous_); }

vistral_hal::gpu::AdapterSpec adapter(vistral_hal::gpu::Backend backend, vistral_hal::gpu::DeviceType type,
                                      std::uint32_t max2d, std::string name) {
  vistral_hal::gpu::AdapterSpec desc;
  desc.info = {std::move(name), backend, type};
  desc.limits.max_texture_dimension_1d = max2d;
  desc.limits.max_texture_dimension_2d = max2d;
  return desc;
}

std::optional<std::string> FakeSurface::do_configure(const vistral_hal::gpu::SurfaceConfiguration&) {
  ++script_->configures;
  // A queued nullopt is a success in its turn: {nullopt, "x"} fails the second call only.
  if (script_->configure_results.empty()) return std::nullopt;
  auto r = script_->configure_results.front();
  script_->configure_results.pop_front();
  return r;
}

vistral_hal::gpu::SurfaceTexture FakeSurface::acquire_texture(const vistral_hal::gpu::SurfaceConfiguration& config) {
  using vistral_hal::gpu::SurfaceStatus;
  SurfaceStatus status = SurfaceStatus::Good;
  if (!script_->statuses.empty()) {
    status = script_->statuses.front();
    script_->statuses.pop_front();
  }
  // Suboptimal still delivers a texture; other statuses come without one.
  if (status != SurfaceStatus::Good && status != SurfaceStatus::Suboptimal) return {status, nullptr};
  vistral_hal::gpu::TextureDescriptor d;
  d.label = "fake-swapchain";
  d.width = config.width;
  d.height = config.height;
  d.format = config.format;
  return {status, std::make_shared<vistral_hal::gpu::Texture>(d, true)};
}

void FakeSurface::present_texture(vistral_hal::gpu::Texture& texture, const vistral_hal::gpu::SurfaceConfiguration&) {
  ++script_->presents;
  script_->last_presented.assign(texture.data(), texture.data() + static_cast<std::size_t>(texture.stride()) * texture.height());
}

std::expected<std::shared_ptr<vistral_hal::gpu::NativeSurface>, std::string> FakeWindow::create_native_surface() {
  // Counts attempts, so a creation that fails below is included.
  ++script->surfaces_created;
  if (!script->create_results.empty()) {
    auto r = script->create_results.front();
    script->create_results.pop_front();
    if (r) return std::unexpected(*r);
  }
  return std::make_shared<FakeSurface>(script);
}

}  // namespace hal_test
