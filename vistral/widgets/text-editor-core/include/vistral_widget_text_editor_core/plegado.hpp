#pragma once
// Folding by indentation: a line whose following lines are indented deeper heads a fold region,
// and the headers enclosing a line form the chain a view can pin at the top as sticky lines.
// Lines are read through a line source, so the buffer and a plain list of line texts both serve.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vistral_widget_text_editor_core::buffer {
class Buffer;
}

namespace vistral_widget_text_editor_core::plegado {

// The text of a line by its index, or nothing past the last line. A view it returns stays valid
// until the next call.
class FuenteLineas {
 public:
  virtual ~FuenteLineas() = default;
  virtual std::optional<std::string_view> linea(std::size_t index) = 0;
};

// The lines of a buffer without their breaks, read a block at a time: the walks here go line by
// line up or down from a point, and one lookup per block is far cheaper than one per line.
class LineasDeBuffer final : public FuenteLineas {
 public:
  explicit LineasDeBuffer(const buffer::Buffer& b) : b_(b) {}
  std::optional<std::string_view> linea(std::size_t index) override;

 private:
  const buffer::Buffer& b_;
  std::size_t first_ = 0;
  std::string text_;
  std::vector<std::string_view> lines_;
};

// A list of line texts.
class LineasDeLista final : public FuenteLineas {
 public:
  explicit LineasDeLista(std::span<const std::string_view> lines) : lines_(lines) {}
  std::optional<std::string_view> linea(std::size_t index) override {
    if (index >= lines_.size()) return std::nullopt;
    return lines_[index];
  }

 private:
  std::span<const std::string_view> lines_;
};

// (start line, end line), start < end: the header and the last line the region covers.
struct Region {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Region&, const Region&) = default;
};

// The indentation of a line: a space adds 1, a tab goes to the next multiple of 4, the first other
// character ends it. A line of only spaces and tabs, an empty one, or one that reaches a CR or LF
// first is blank: nothing.
std::optional<std::size_t> sangria(std::string_view line);

// The region headed by the line: it runs over the following lines indented deeper, blank lines
// inside included and those after the last deeper line left out.
std::optional<Region> plegable_desde(std::size_t line, FuenteLineas& src);
// The line is not blank and the next line that is not blank is indented deeper.
bool hay_plegable_en(std::size_t line, FuenteLineas& src);
// The header lines enclosing the line, outermost first, looking at most `window` lines ahead for
// the line's own level and `window` lines up for headers.
std::vector<std::size_t> cadena_de_bloques(std::size_t line, std::size_t window, FuenteLineas& src);
// Every region of the text, sorted by start.
std::vector<Region> plegables(std::span<const std::string_view> lines);
// The region of a list sorted by start (as plegables gives it) that starts at the line.
std::optional<Region> plegable_en(std::span<const Region> regions, std::size_t line);

// The lines of a text without their breaks (every break kind, CR LF as one); a final break gives
// a last empty line, as the buffer counts lines.
std::vector<std::string_view> split_lines_without_breaks(std::string_view text);

}  // namespace vistral_widget_text_editor_core::plegado
