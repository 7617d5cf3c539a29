/*
 * Checks the layer the compositors draw on: buffers, textures, error scopes, submission,
 * format-converting blits and device requests. Buffer writes and recorded passes both wait for
 * submit, which applies the writes first, in the order they were queued, and then runs the passes
 * in the order they were recorded. Texture memory can be read directly, so conversions are
 * compared byte by byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hal_support.hpp"
#include "vistral_hal/gpu.hpp"
#include "vistral_hal/hal.hpp"

namespace {

using namespace vistral_hal;

class Gpu : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = Hal::new_inner();
    ASSERT_TRUE(h.has_value());
    hal = std::move(*h);
  }
  std::shared_ptr<gpu::Texture> texture(std::uint32_t w, std::uint32_t h, gpu::TextureFormat f) {
    gpu::TextureDescriptor d;
    d.label = "t";
    d.width = w;
    d.height = h;
    d.format = f;
    return hal.device->create_texture(d);
  }
  Hal hal;
};

TEST_F(Gpu, BufferWritesArriveAtSubmissionAndTheLastOneWins) {
  auto buffer = hal.device->create_buffer("b", 4, gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST);
  const std::uint8_t first[4] = {1, 2, 3, 4}, second[4] = {9, 8, 7, 6};
  hal.queue->write_buffer(buffer, 0, first);
  hal.queue->write_buffer(buffer, 0, second);
  EXPECT_EQ(buffer->bytes()[0], 0);  // nothing before the submission
  std::vector<std::uint8_t> seen;
  gpu::CommandEncoder e("e");
  // The body reads the buffer when it runs, not when it is recorded, so it sees what both writes
  // left. It captures by reference: the buffer and seen must outlive the submission.
  e.record("a", [&] { seen.assign(buffer->bytes().begin(), buffer->bytes().end()); });
  e.record("b", [&] { seen.push_back(42); });
  hal.queue->submit(e.finish());
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{9, 8, 7, 6, 42}));
}

TEST_F(Gpu, OverrunningWriteIsAValidationError) {
  auto buffer = hal.device->create_buffer("b", 4, gpu::buffer_usage::UNIFORM);
  const std::uint8_t bytes[8] = {};
  hal.device->push_error_scope(gpu::ErrorFilter::Validation);
  // Bytes 2…10 do not fit into 4. No submission follows, so the range is checked as the write is
  // queued, and the scope has to be open by then.
  hal.queue->write_buffer(buffer, 2, bytes);
  auto error = hal.device->pop_error_scope();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "Copy of 8 bytes at offset 2 overruns buffer 'b' of 4 bytes");
}

TEST_F(Gpu, ErrorScopesCatchTheirKindAndTheFirstErrorOnly) {
  hal.device->push_error_scope(gpu::ErrorFilter::Validation);
  hal.device->push_error_scope(gpu::ErrorFilter::OutOfMemory);
  // The innermost scope takes only out-of-memory errors, so this one passes to the validation
  // scope around it. That scope keeps its first error and drops the second. Scopes are popped
  // innermost first.
  hal.device->report({gpu::ErrorFilter::Validation, "uno"});
  hal.device->report({gpu::ErrorFilter::Validation, "dos"});
  EXPECT_FALSE(hal.device->pop_error_scope().has_value());  // the out-of-memory scope saw nothing
  auto caught = hal.device->pop_error_scope();
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->message, "uno");
  EXPECT_FALSE(hal.device->pop_error_scope().has_value());  // no scope left
}

TEST_F(Gpu, LostDeviceRunsNothing) {
  bool ran = false;
  gpu::CommandEncoder e("e");
  e.record("a", [&] { ran = true; });
  // Holds back whatever the loss prints; the text is never taken, so the guard discards it.
  hal_test::StderrLines err;
  hal.device->lose(gpu::DeviceLostReason::Unknown, "x");
  hal.queue->submit(e.finish());
  EXPECT_FALSE(ran);
  // This flag is global and outlives the fixture's Hal, so it is put back for the tests that
  // follow in the same process.
  DEVICE_PERDIDO_GLOBAL = false;
}

TEST_F(Gpu, TexturesAreZeroedWithAlignedRows) {
  auto t = texture(3, 2, gpu::TextureFormat::R8Unorm);
  // Three one-byte texels take 3 bytes, rounded up to a multiple of 4; five RGBA texels take 20,
  // which already is one.
  EXPECT_EQ(t->stride(), 4u);
  auto rgba = texture(5, 3, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(rgba->stride(), 20u);
  for (std::size_t i = 0; i < 60; ++i) ASSERT_EQ(rgba->data()[i], 0);
}

TEST_F(Gpu, BlitterConvertsIntoEachSwapChainFormat) {
  auto src = texture(2, 1, gpu::TextureFormat::Rgba8Unorm);
  // The second texel has colour but alpha 0: a blit must carry the colour over without multiplying
  // it by alpha.
  const std::uint8_t texels[8] = {255, 128, 0, 255, 10, 20, 30, 0};
  std::memcpy(src->data(), texels, 8);
  auto blit = [&](gpu::TextureFormat f) {
    auto dst = texture(2, 1, f);
    gpu::CommandEncoder e("vistral-blit");
    // The blitter is a temporary, gone before the submission, so the recorded pass may not depend
    // on it.
    gpu::TextureBlitter(f).copy(e, gpu::TextureView{src}, gpu::TextureView{dst});
    hal.queue->submit(e.finish());
    return dst;
  };
  auto bgra = blit(gpu::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(std::vector<std::uint8_t>(bgra->data(), bgra->data() + 8),
            (std::vector<std::uint8_t>{0, 128, 255, 255, 30, 20, 10, 0}));
  auto rgba = blit(gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(std::memcmp(rgba->data(), texels, 8), 0);
  // sRGB targets encode: 128 → 0.50196 → 187.5… → 188; 10 → 0.0392 → 56.
  auto srgb = blit(gpu::TextureFormat::Bgra8UnormSrgb);
  EXPECT_EQ(srgb->data()[0], 0);
  EXPECT_EQ(srgb->data()[1], 188);
  EXPECT_EQ(srgb->data()[2], 255);
  // Byte 6 is the second texel's red, since BGRA order puts red third: 4 + 2.
  EXPECT_EQ(srgb->data()[6], 56);
  EXPECT_EQ(srgb->data()[7], 0);  // alpha stays linear
  auto ten = blit(gpu::TextureFormat::Rgb10a2Unorm);
  std::uint32_t packed;
  std::memcpy(&packed, ten->data(), 4);
  // Red sits in the lowest ten bits, then green and blue, with two bits of alpha on top, so 255
  // becomes 1023 for colour but 3 for alpha.
  EXPECT_EQ(packed & 0x3FFu, 1023u);
  EXPECT_EQ((packed >> 10) & 0x3FFu, 514u);  // 128 × 1023 / 255 = 513.5 → 514
  EXPECT_EQ((packed >> 20) & 0x3FFu, 0u);
  EXPECT_EQ(packed >> 30, 3u);
  auto half = blit(gpu::TextureFormat::Rgba16Float);
  std::uint16_t h[4];
  std::memcpy(h, half->data(), 8);
  EXPECT_EQ(h[0], 0x3C00);  // 1.0
  EXPECT_EQ(h[2], 0x0000);  // 0.0
  EXPECT_EQ(h[1], 0x3804);  // 128/255 = 0.50196 = 2^-1 × (1 + 4.016/1024) → 0x3804
}

TEST_F(Gpu, DeviceRequestRefusesLimitsBetterThanTheAdapters) {
  gpu::Adapter adapter(hal_test::adapter(gpu::Backend::Vulkan, gpu::DeviceType::DiscreteGpu, 4096));
  gpu::DeviceDescriptor d;
  d.label = "x";
  // Equal to what the adapter offers, so this one is accepted and the error names the 2D limit
  // alone.
  d.required_limits.max_texture_dimension_1d = 4096;
  d.required_limits.max_texture_dimension_2d = 8192;
  auto got = adapter.request_device(d);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().to_string(), "Validation Error: Limit 'max_texture_dimension_2d' value 8192 is better than allowed 4096");
}

}  // namespace
