// The system clipboard through SDL: a real round trip under SDL's dummy video driver (which keeps
// the text in the process), fields copying and pasting through it, and nothing at all without SDL.
#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vistral_widget_text_input/clipboard.hpp"
#include "vistral_widget_text_input/state.hpp"

namespace vistral_widget_text_input {
namespace {

using vistral_widget_text_editor::entrada::Caracter;
using vistral_widget_text_editor::entrada::Modifiers;

KeyEvent ctrl(const char* key) {
  return KeyEvent{Caracter{key}, std::nullopt, Modifiers{false, true, false, false}, false, false};
}

// SDL's video subsystem on the dummy driver for a scope.
class DummyVideo {
 public:
  DummyVideo() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  ~DummyVideo() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  DummyVideo(const DummyVideo&) = delete;
  DummyVideo& operator=(const DummyVideo&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST(SystemClipboard, RoundTripAndFieldsUnderTheDummyDriver) {
  {
    const DummyVideo video;
    ASSERT_TRUE(video.ok()) << SDL_GetError();
    SystemClipboard clip;
    EXPECT_TRUE(clip.keeps_text());
    clip.set("pista 01 · ñandú 🎹");
    EXPECT_EQ(clip.get(), std::optional<std::string>("pista 01 · ñandú 🎹"));
    // SDL's own view of it: what another program would read.
    char* raw = SDL_GetClipboardText();
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw, "pista 01 · ñandú 🎹");
    SDL_free(raw);

    // A path copied from one field, pasted into another, then cut back out of it.
    TextInputState from;
    from.set_text("/home/ana/muestras/bajo.wav");
    from.select_all();
    EXPECT_TRUE(from.apply_key_with_clipboard(ctrl("c"), clip));
    TextInputState to;
    EXPECT_TRUE(to.apply_key_with_clipboard(ctrl("v"), clip));
    EXPECT_EQ(to.text(), "/home/ana/muestras/bajo.wav");
    clip.set("otro");
    to.select_all();
    EXPECT_TRUE(to.apply_key_with_clipboard(ctrl("x"), clip));
    EXPECT_EQ(to.text(), "");
    EXPECT_EQ(clip.get(), std::optional<std::string>("/home/ana/muestras/bajo.wav"));
    // A text with a NUL byte goes in up to it.
    clip.set(std::string("antes\0después", 13));
    EXPECT_EQ(clip.get(), std::optional<std::string>("antes"));
  }
  // Video stopped: nothing is read any more.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0U);
  EXPECT_EQ(SystemClipboard().get(), std::nullopt);
}

TEST(SystemClipboard, WithoutSdlNothingIsReadOrWritten) {
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0U);
  SystemClipboard clip;
  EXPECT_EQ(clip.get(), std::nullopt);
  clip.set("nada");
  EXPECT_EQ(clip.get(), std::nullopt);
  TextInputState field;
  field.set_text("abc");
  field.select_all();
  EXPECT_TRUE(field.apply_key_with_clipboard(ctrl("c"), clip));
  EXPECT_FALSE(field.apply_key_with_clipboard(ctrl("v"), clip));  // nothing to paste: ignored
  EXPECT_EQ(field.text(), "abc");
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0U);  // reading never started SDL
}

}  // namespace
}  // namespace vistral_widget_text_input
