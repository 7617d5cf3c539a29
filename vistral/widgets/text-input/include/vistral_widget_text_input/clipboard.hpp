#pragma once
// A clipboard over the system's, so a field's copy, cut and paste reach other programs. It needs
// SDL's video subsystem running on the calling thread; without it pasting finds nothing and
// copying stores nothing.
#include <optional>
#include <string>
#include <string_view>

#include "vistral_widget_text_editor_core/clipboard.hpp"

namespace vistral_widget_text_input {

class SystemClipboard final : public vistral_widget_text_editor_core::clipboard::Clipboard {
 public:
  std::optional<std::string> get() override;
  void set(std::string_view text) override;
  // The system keeps what is copied, so a cut is allowed.
  bool keeps_text() const override { return true; }
};

}  // namespace vistral_widget_text_input
