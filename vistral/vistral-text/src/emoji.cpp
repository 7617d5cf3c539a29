// Emoji ranges of a text and the emoji-presentation table.
#include <algorithm>
#include <array>

#include "vistral_text/typesetter.hpp"

namespace vistral_text {

namespace emoji {
namespace {

// Finds the byte ranges of a text that should use an emoji font and pushes the generic emoji
// family over them. Clusters come from the engine: one classed Color is accepted at once, one
// classed Default only if it holds a code point from the presentation table. Accepted clusters
// that touch are merged before the builder sees them. The table must stay sorted and free of
// overlaps, because the lookup bisects on range starts.
struct Range {
  char32_t first;
  char32_t last;
};

// Emoji_Presentation of Unicode 16.0 (ICU 72 stops at 15.0; the 16.0 additions U+1FA89, 1FA8F,
// 1FABE, 1FAC6, 1FADC, 1FADF and 1FAE9 are merged in), without the hair components
// U+1F9B0..1F9B3, which only ever appear inside sequences.
constexpr std::array<Range, 81> kPresentation = {{
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4},
    {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D},
    {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9AF}, {0x1F9B4, 0x1F9FF}, {0x1FA70, 0x1FA7C},
    {0x1FA80, 0x1FA89}, {0x1FA8F, 0x1FAC6}, {0x1FACE, 0x1FADC}, {0x1FADF, 0x1FAE9},
    {0x1FAF0, 0x1FAF8},
}};

}  // namespace

bool presentacion_emoji(char32_t cp) {
  // Bisection on the range starts: the last range starting at or before cp.
  auto it = std::upper_bound(kPresentation.begin(), kPresentation.end(), cp,
                             [](char32_t c, const Range& r) { return c < r.first; });
  // No range starts at or before cp, so there is no previous entry to step back to.
  if (it == kPresentation.begin()) return false;
  --it;
  // U+1F441 lands on the range U+1F440..1F440 and fails here, as it lies past that range's end.
  return cp <= it->last;
}

std::size_t cantidad_de_rangos() { return kPresentation.size(); }

}  // namespace emoji

namespace {
bool boundary(std::string_view s, std::size_t i) {
  // Both ends of the text count as boundaries; testing them first also keeps s[i] in range.
  if (i == 0 || i == s.size()) return true;
  if (i > s.size()) return false;
  // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character.
  return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}
}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> rangos_emoji(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& c : engine::parse_clusters(text)) {
    if (c.end < c.start || !boundary(text, c.start) || !boundary(text, c.end)) continue;
    bool is_emoji = c.emoji == engine::EmojiClass::Color;
    if (c.emoji == engine::EmojiClass::Default) {
      for (std::size_t i = c.start; i < c.end && !is_emoji;) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length, and the masks below keep its payload bits. F0
        // 9F 98 80 has length 4 and decodes to U+1F600.
        const std::size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        // The bound on c.end keeps a cut-off sequence from reading past the cluster.
        for (std::size_t k = 1; k < n && i + k < c.end; ++k)
          cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        is_emoji = emoji::presentacion_emoji(cp);
        i += n;
      }
    }
    if (!is_emoji) continue;
    // Clusters that touch extend the previous range: 0..4 and 4..8 become 0..8, so they share one
    // property.
    if (!out.empty() && out.back().second == c.start) out.back().second = c.end;
    else out.emplace_back(c.start, c.end);
  }
  return out;
}

void empujar_familia_emoji(engine::LayoutBuilder& builder, std::string_view text) {
  for (const auto& [s, e] : rangos_emoji(text))
    builder.push(engine::prop::GenericFamily{engine::Generic::Emoji}, s, e);
}

}  // namespace vistral_text
