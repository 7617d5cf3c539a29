#pragma once
// Helpers shared by the text tests: fonts renamed in memory and widths measured with HarfBuzz
// directly, independent of the engine.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace text_test {

// A small font made from `source` (only the given characters kept) whose family name is
// `family`. The bytes are a complete OpenType file.
std::shared_ptr<std::vector<std::uint8_t>> renamed_font(std::span<const std::uint8_t> source,
                                                        const std::string& family,
                                                        const std::u32string& keep);

// Sum of HarfBuzz advances of `text` shaped left to right with the font at `size` pixels.
float harfbuzz_width(std::span<const std::uint8_t> font, std::string_view text, float size);

// Whether the font maps the character to a glyph.
bool font_has(std::span<const std::uint8_t> font, char32_t cp);

}  // namespace text_test
