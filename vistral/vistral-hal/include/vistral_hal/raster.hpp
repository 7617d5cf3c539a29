#pragma once
// Drawing a scene into a frame: the vector rasteriser writes the frame's target texture.
#include <expected>
#include <span>

#include "vistral_hal/gpu.hpp"
#include "vistral_hal/hal.hpp"
#include "vistral_hal/surface.hpp"
#include "vistral_raster/renderer.hpp"
#include "vistral_raster/scene.hpp"

namespace vistral_hal {

// The texels of an RGBA8 texture as the rasteriser sees them (empty for any other format).
vistral_raster::TextureView raster_view(const gpu::TextureView& view);

// render_to_view into the frame's target view with the frame's width and height.
std::expected<void, vistral_raster::RasterError> render(vistral_raster::Renderer& renderer, const Hal& hal,
                                                        const vistral_raster::Scene& scene, const Frame& frame,
                                                        vistral_raster::BaseColor base);

// render_area_to_view into the frame's target view: the frame's target must hold the picture of
// a scene that differs from this one only inside area.
std::expected<void, vistral_raster::RasterError> render_area(vistral_raster::Renderer& renderer, const Hal& hal,
                                                             const vistral_raster::Scene& scene, const Frame& frame,
                                                             vistral_raster::BaseColor base,
                                                             std::span<const vistral_raster::PixelRect> area);

}  // namespace vistral_hal
