/*
 * Connects frames to the CPU rasteriser by exposing the target texture's memory as a raster view.
 * Both render functions build that view first, return an error if it has no data, and otherwise
 * pass the frame's size and the base colour to the renderer. They draw into the frame's target,
 * not its swap-chain texture.
 */
#include "vistral_hal/raster.hpp"

namespace vistral_hal {

// Returns an empty view for a missing, invalid or non-RGBA8 texture; callers detect that by the
// null data pointer. BGRA8 is refused although it also has four bytes per texel, because its
// channel order differs.
vistral_raster::TextureView raster_view(const gpu::TextureView& view) {
  const auto& t = view.texture;
  if (!t || !t->valid() || gpu::bytes_per_texel(t->format()) != 4 ||
      (t->format() != gpu::TextureFormat::Rgba8Unorm && t->format() != gpu::TextureFormat::Rgba8UnormSrgb))
    return {};
  return {t->data(), t->width(), t->height(), t->stride()};
}

std::expected<void, vistral_raster::RasterError> render(vistral_raster::Renderer& renderer, const Hal&,
                                                        const vistral_raster::Scene& scene, const Frame& frame,
                                                        vistral_raster::BaseColor base) {
  const auto view = raster_view(frame.target_view);
  if (view.data == nullptr)
    return std::unexpected(vistral_raster::RasterError::render("the frame has no RGBA8 target texture"));
  return renderer.render_to_view(scene, view, frame.width, frame.height, base);
}

std::expected<void, vistral_raster::RasterError> render_area(vistral_raster::Renderer& renderer, const Hal&,
                                                             const vistral_raster::Scene& scene, const Frame& frame,
                                                             vistral_raster::BaseColor base,
                                                             std::span<const vistral_raster::PixelRect> area) {
  const auto view = raster_view(frame.target_view);
  if (view.data == nullptr)
    return std::unexpected(vistral_raster::RasterError::render("the frame has no RGBA8 target texture"));
  return renderer.render_area_to_view(scene, view, frame.width, frame.height, base, area);
}

}  // namespace vistral_hal
