#pragma once
// The font collection behind engine::FontContext.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <hb.h>

#include "vistral_text/engine.hpp"

namespace vistral_text::engine {

std::uint64_t next_blob_id();

struct FaceMetrics {
  float ascent = 0.0f;   // per unit of font size (em), positive up
  float descent = 0.0f;  // per em, positive down
  float line_gap = 0.0f;
  Decoration underline;      // per em
  Decoration strikethrough;  // per em
};

struct FaceInfo {
  // Where the bytes come from: an installed file (loaded on first use) or registered data.
  std::string path;
  std::shared_ptr<const FontBlob> blob;
  std::uint32_t index = 0;
  float weight = 400.0f;  // CSS scale
  FontStyle style = FontStyle::Normal;
  bool oblique = false;
  float width = 1.0f;     // ratio of the normal width
  bool color = false;
  bool registered = false;
  FcCharSet* fc_charset = nullptr;  // installed faces (owned by the context's font set)
  hb_set_t* hb_charset = nullptr;   // registered faces
  // Loaded state.
  bool load_tried = false;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  unsigned upem = 1000;
  FaceMetrics metrics;
};

struct Family {
  std::string name;
  std::vector<std::size_t> faces;  // registered faces first, then installed ones
};

class FontContextImpl {
 public:
  FontContextImpl();
  ~FontContextImpl();
  FontContextImpl(const FontContextImpl&) = delete;
  FontContextImpl& operator=(const FontContextImpl&) = delete;

  void load_system();
  std::vector<std::string> register_blob(std::shared_ptr<const FontBlob> blob);

  // Lookups.
  std::optional<std::size_t> family_index(std::string_view name) const;
  std::optional<std::size_t> match_face(std::size_t family, float weight, FontStyle style,
                                        float width) const;
  bool covers(std::size_t face, char32_t cp) const;
  // Loads the face's bytes and HarfBuzz objects; false when the font cannot be used.
  bool ensure_loaded(std::size_t face);
  FaceInfo& face(std::size_t i) { return faces_[i]; }
  const FaceInfo& face(std::size_t i) const { return faces_[i]; }
  FontRef font_ref(std::size_t face) const;

  // The candidate faces for a family list at a weight/style/width: the families in list order
  // with generic names expanded. Cached until the collection changes.
  const std::vector<std::size_t>& stack_faces(const std::string& css, std::optional<Generic> generic,
                                              float weight, FontStyle style, float width);
  // Fallback faces for a script tag ("Zyyy"), same caching.
  const std::vector<std::size_t>& script_faces(const std::string& script, float weight,
                                               FontStyle style, float width);
  // Installed faces in fontconfig's preference order, for characters nothing else covers.
  const std::vector<std::size_t>& system_order();

  // Memo of per-character font choices, keyed by the caller; cleared when the collection changes.
  std::unordered_map<std::string, std::size_t>& choice_memo() { return choice_memo_; }

  std::vector<std::string> generic(Generic g) const { return generics_[static_cast<int>(g)]; }
  void set_generic(Generic g, std::vector<std::string> families);
  void append_fallbacks(std::string_view script, const std::vector<std::string>& families);
  std::vector<std::string> fallbacks(std::string_view script) const;
  std::vector<std::string> family_names() const;
  bool has_family(std::string_view name) const { return family_index(name).has_value(); }

 private:
  void invalidate();
  std::size_t family_for(const std::string& name);
  void push_faces(std::vector<std::size_t>& out, std::size_t family, float weight, FontStyle style,
                  float width) const;

  std::vector<FaceInfo> faces_;
  std::vector<Family> families_;
  std::unordered_map<std::string, std::size_t> family_by_name_;
  std::array<std::vector<std::string>, 8> generics_;
  std::map<std::string, std::vector<std::string>, std::less<>> script_fallbacks_;
  FcFontSet* fc_set_ = nullptr;
  std::optional<std::vector<std::size_t>> system_order_;
  std::unordered_map<std::string, std::vector<std::size_t>> stack_cache_;
  std::unordered_map<std::string, std::size_t> choice_memo_;
};

}  // namespace vistral_text::engine
