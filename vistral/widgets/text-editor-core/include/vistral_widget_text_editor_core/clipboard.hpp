#pragma once
// Where copied and cut text goes and pasted text comes from. The editing core never talks to the
// operating system itself: its caller hands it one of these.
#include <optional>
#include <string>
#include <string_view>

namespace vistral_widget_text_editor_core::clipboard {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The text to paste, if any.
  virtual std::optional<std::string> get() = 0;
  // Stores a text as the one to paste from now on.
  virtual void set(std::string_view text) = 0;
  // Whether a text given to set can be had back: a cut through a clipboard that keeps nothing
  // would lose the text, so the key handling refuses it.
  virtual bool keeps_text() const = 0;
};

// Holds one text in memory; not connected to the system's clipboard.
class MemClipboard final : public Clipboard {
 public:
  std::optional<std::string> text;

  std::optional<std::string> get() override { return text; }
  void set(std::string_view t) override { text = std::string(t); }
  bool keeps_text() const override { return true; }
};

// Holds nothing: pasting finds nothing, copying loses the text.
class NullClipboard final : public Clipboard {
 public:
  std::optional<std::string> get() override { return std::nullopt; }
  void set(std::string_view) override {}
  bool keeps_text() const override { return false; }
};

}  // namespace vistral_widget_text_editor_core::clipboard
