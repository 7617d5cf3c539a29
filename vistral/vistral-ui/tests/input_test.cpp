// The primary window's keyboard, wheel and dropped files, fed as platform events to the runtime
// over the fake application (manual clock, SDL's dummy driver), and the translation of SDL's keys.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vistral_entrada/rueda.hpp"
#include "vistral_compositor/render/hit.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/rueda.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/harness.hpp"

namespace {

namespace ui = vistral_ui;
namespace ve = vistral_entrada;
namespace vc = vistral_compositor;
namespace pl = vistral_ui::platform;
using namespace std::chrono_literals;
using namespace vistral_ui_testing;

// Shorthands for the two kinds of key used here. chr takes a whole UTF-8 string, since one
// character such as ñ is more than one byte.
ve::Tecla named(ve::TeclaNombrada t) { return ve::Nombrada{t}; }
ve::Tecla chr(std::string s) { return ve::Caracter{std::move(s)}; }

// Each case runs both steps, SDL to platform input and platform input to toolkit key, because the
// result depends on text, key code and modifiers together. A named key wins over its text: Space
// with the text " " becomes the named Space.
TEST(KeyTranslation, SdlKeysBecomeTheToolkitsKeys) {
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    const char* text;
    ve::Tecla want;
  };
  const Case cases[] = {
      {SDLK_a, KMOD_NONE, "a", chr("a")},
      {SDLK_a, KMOD_LSHIFT, "A", chr("A")},
      {SDLK_a, KMOD_LSHIFT, "", chr("A")},  // no text (a release): the key code, upper-cased
      {SDLK_a, KMOD_LCTRL, "", chr("a")},
      {SDLK_SEMICOLON, KMOD_NONE, "ñ", chr("ñ")},  // the layout's text wins over the key code
      {SDLK_SPACE, KMOD_NONE, " ", named(ve::TeclaNombrada::Space)},
      {SDLK_KP_ENTER, KMOD_NONE, "", named(ve::TeclaNombrada::Enter)},
      {SDLK_RETURN, KMOD_NONE, "", named(ve::TeclaNombrada::Enter)},
      {SDLK_LEFT, KMOD_NONE, "", named(ve::TeclaNombrada::ArrowLeft)},
      {SDLK_RCTRL, KMOD_NONE, "", named(ve::TeclaNombrada::Control)},
      {SDLK_F5, KMOD_NONE, "", named(ve::TeclaNombrada::F5)},
      {SDLK_F12, KMOD_NONE, "", named(ve::TeclaNombrada::F12)},
      {SDLK_F13, KMOD_NONE, "", named(ve::TeclaNombrada::Other)},
      {SDLK_LGUI, KMOD_NONE, "", named(ve::TeclaNombrada::Other)},
      {SDLK_AUDIOPLAY, KMOD_NONE, "", named(ve::TeclaNombrada::Other)},
      {SDLK_UNKNOWN, KMOD_NONE, "", named(ve::TeclaNombrada::Other)},
  };
  for (const Case& c : cases) {
    const pl::KeyInput key = pl::key_input_from_sdl(c.sym, c.mod, c.text, true, false);
    EXPECT_EQ(ui::tecla_de_ventana(key), c.want) << SDL_GetKeyName(c.sym) << " «" << c.text << "»";
    // Becoming a named key does not consume the text: Space still carries " ". Absent and empty
    // text count the same in this check.
    EXPECT_EQ(key.text.value_or(""), c.text);
  }
  // The four flags are Shift, Ctrl, Alt and GUI, in that order; the tests below rely on it when
  // they write them as bare booleans.
  EXPECT_EQ(pl::modifiers_from_sdl(KMOD_RSHIFT | KMOD_LGUI), (ve::Modifiers{true, false, false, true}));
}

// The first character decides, so "cat" matches c and "xc" does not. Letter case is ignored for C
// but not for Ñ, and an empty text or a named key gives false.
TEST(KeyTranslation, KeyIsChar) {
  struct Case {
    ve::Tecla key;
    char32_t c;
    bool want;
  };
  const Case cases[] = {
      {chr("c"), U'c', true},   {chr("C"), U'c', true},   {chr("cat"), U'c', true}, {chr("xc"), U'c', false},
      {chr(""), U'c', false},   {chr("ñ"), U'ñ', true},   {chr("Ñ"), U'ñ', false},  // only ASCII folds
      {named(ve::TeclaNombrada::Enter), U'c', false},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::key_is_char(c.key, c.c), c.want);
}

// Records the keys that get through to the application. A key the runtime uses itself, such as a
// Tab that moves the focus, does not appear in keys, which is how the tests tell the two apart.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_fake_app();
    script().on_key = [this](const FakeState&, const ve::KeyEvent& k) -> std::optional<FakeMsg> {
      keys.push_back(k);
      return std::nullopt;
    };
  }
  void TearDown() override { reset_fake_app(); }

  // sdl_mod takes part in translating this one key, for example to upper-case a letter without
  // text. The modifiers the application sees here come from mods(), so a test of a shortcut sets
  // those.
  void key(Harness& h, SDL_Keycode sym, const char* text, bool pressed = true, bool repeat = false,
           Uint16 sdl_mod = 0) {
    h.runtime().window_event(h.loop(), h.state().window->id(),
                             pl::ev::KeyboardInput{pl::key_input_from_sdl(sym, sdl_mod, text, pressed, repeat)});
  }
  void mods(Harness& h, ve::Modifiers m) {
    h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::ModifiersChanged{m});
  }
  std::vector<ve::KeyEvent> keys;
};

TEST_F(InputTest, KeysReachTheApplicationWithTheirFlagsAndModifiers) {
  Harness h;
  ASSERT_TRUE(h.settle());
  mods(h, {true, false, false, false});
  key(h, SDLK_a, "A", true, false, KMOD_LSHIFT);
  // The release has no text, so its A comes from the key code and the Shift in sdl_mod. In the
  // expected events the last two flags are released and repeat.
  key(h, SDLK_a, "", false, false, KMOD_LSHIFT);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], (ve::KeyEvent{chr("A"), "A", {true, false, false, false}, false, false}));
  EXPECT_EQ(keys[1], (ve::KeyEvent{chr("A"), std::nullopt, {true, false, false, false}, true, false}));
}

// The manual clock makes the timing exact. about_to_wait both sends a due repeat and sets the
// loop's next wake-up, so the test calls it by hand after each clock step.
TEST_F(InputTest, SoftwareRepeatStartsAfter600MsThenEvery40UntilTheRelease) {
  Harness h;
  ASSERT_TRUE(h.settle());
  key(h, SDLK_LEFT, "");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_FALSE(keys[0].repeat);
  h.runtime().about_to_wait(h.loop());
  const ui::Instant t0 = h.clock().now();
  EXPECT_EQ(h.loop().control_flow(), pl::ControlFlow::wait_until(t0 + 600ms));

  // At the deadline the first pass just switches the loop to polling, and the second one sends the
  // repeat. A single pass would leave the count at 1.
  h.clock().advance(600ms);
  h.runtime().about_to_wait(h.loop());
  EXPECT_EQ(h.loop().control_flow(), pl::ControlFlow::poll()) << "one poll pass first";
  EXPECT_EQ(keys.size(), 1u);
  h.runtime().about_to_wait(h.loop());
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys[1].repeat);
  EXPECT_FALSE(keys[1].released);
  EXPECT_EQ(keys[1].key, named(ve::TeclaNombrada::ArrowLeft));
  // The next repeat is counted from the time of this one, 40 ms on, without a second wait of 600.
  EXPECT_EQ(h.loop().control_flow(), pl::ControlFlow::wait_until(h.clock().now() + 40ms));

  h.clock().advance(40ms);
  h.runtime().about_to_wait(h.loop());
  h.runtime().about_to_wait(h.loop());
  EXPECT_EQ(keys.size(), 3u);

  // The release is itself the fourth event. A full second then passes, room for about 25 repeats
  // at 40 ms, and the count stays at 4.
  key(h, SDLK_LEFT, "", false);
  EXPECT_TRUE(keys.back().released);
  h.clock().advance(1s);
  h.runtime().about_to_wait(h.loop());
  h.runtime().about_to_wait(h.loop());
  EXPECT_EQ(keys.size(), 4u) << "the release stops the repeat";
  EXPECT_EQ(h.loop().control_flow(), pl::ControlFlow::wait());
}

TEST_F(InputTest, WhatArmsAndWhatCancelsTheRepeat) {
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  mods(h, {false, true, false, false});
  key(h, SDLK_a, "a");  // Ctrl+A, even with text
  EXPECT_FALSE(st.key_repeat);
  mods(h, {});
  key(h, SDLK_b, "b");
  EXPECT_TRUE(st.key_repeat) << "a letter repeats";
  key(h, SDLK_ESCAPE, "");
  EXPECT_FALSE(st.key_repeat) << "another press without text cancels it";
  key(h, SDLK_BACKSPACE, "");
  EXPECT_TRUE(st.key_repeat);
  // A press flagged as a repeat shows that the platform repeats by itself. The software repeat
  // stops and the next press does not arm it; with both running, the application would get repeats
  // from two sources.
  key(h, SDLK_BACKSPACE, "", true, /*repeat=*/true);
  EXPECT_TRUE(st.platform_repeats);
  EXPECT_FALSE(st.key_repeat);
  key(h, SDLK_c, "c");
  EXPECT_FALSE(st.key_repeat) << "the platform repeats from now on";
  EXPECT_TRUE(keys.back().key == chr("c"));
  // The last key is c; the one before it is the platform's Backspace repeat, passed on with its
  // flag.
  EXPECT_TRUE(keys[keys.size() - 2].repeat);
}

TEST_F(InputTest, TabMovesTheFocusWhenTheFrameHasFocusableNodes) {
  bool focusable = true;
  script().view = [&](const FakeState&) {
    auto root = FakeView::make().style(fill());
    if (!focusable) return root;
    return std::move(root).children(FakeView::make().style(at(0, 0, 50, 20)).focus_id(11),
                                    FakeView::make().style(at(0, 30, 50, 20)).focus_id(12),
                                    FakeView::make().style(at(0, 60, 50, 20)).focus_id(13));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  // Moving the focus drops the render cache, and Tab needs one to find the focusable nodes, so
  // each call draws a frame first.
  const auto tab = [&](ve::Modifiers m) {
    EXPECT_TRUE(h.settle());
    mods(h, m);
    key(h, SDLK_TAB, "");
  };
  tab({});
  EXPECT_EQ(st.focus, 11u);
  EXPECT_FALSE(st.render_cache) << "the focus ring needs a new frame";
  tab({});
  EXPECT_EQ(st.focus, 12u);
  tab({true, false, false, false});
  EXPECT_EQ(st.focus, 11u) << "Shift+Tab goes back";
  tab({true, false, false, false});
  EXPECT_EQ(st.focus, 13u) << "and wraps";
  tab({false, true, false, false});
  EXPECT_EQ(st.focus, 11u) << "Ctrl+Tab moves too";
  EXPECT_TRUE(keys.empty()) << "consumed";

  // Without a render cache, or without focusable nodes, Tab is the application's.
  key(h, SDLK_TAB, "");
  // No settle came before this Tab, so the cache dropped by the last focus move is still gone.
  EXPECT_EQ(keys.size(), 1u);
  focusable = false;
  // The message makes the runtime ask for the view again, which now has no focusable nodes.
  // Changing the flag alone would leave the old frame in place.
  h.post(FakeMsg{"x", 0});
  ASSERT_TRUE(h.settle());
  key(h, SDLK_TAB, "");
  EXPECT_EQ(keys.size(), 2u);
}

TEST_F(InputTest, CtrlCCopiesTheSelectedText) {
  script().view = [](const FakeState&) {
    return FakeView::make().style(fill()).children(
        FakeView::make().style(at(10, 10, 300, 40)).text("hello", 20.0F, vc::Color{1, 1, 1, 1}).selectable(7));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  // Sets the selection directly instead of dragging over the text. Its ends are offsets into the
  // text, and 7 is the id given to selectable().
  const auto select = [&](std::size_t a, std::size_t b) {
    st.selection = ui::TextSelection{{a, false}, {b, false}, 7, false};
  };
  struct Case {
    ve::Modifiers mods;
    const char* text;
  };
  // Ctrl, GUI, and Ctrl+Shift, whose text is an upper-case C: all three have to copy.
  for (const Case& c : {Case{{false, true, false, false}, "c"}, Case{{false, false, false, true}, "c"},
                        Case{{true, true, false, false}, "C"}}) {
    // Cleared in each round, so the copy made by the previous one cannot satisfy the check.
    SDL_SetClipboardText("");
    select(5, 1);  // ends in either order
    mods(h, c.mods);
    key(h, SDLK_c, c.text);
    char* got = SDL_GetClipboardText();
    EXPECT_STREQ(got, "ello");
    SDL_free(got);
  }
  EXPECT_TRUE(keys.empty());

  mods(h, {false, true, false, false});
  select(2, 2);  // empty
  key(h, SDLK_c, "");
  st.selection.reset();
  key(h, SDLK_c, "");
  EXPECT_EQ(keys.size(), 2u) << "nothing to copy: the key is the application's";
}

TEST_F(InputTest, FocusLossEndsADragWithNoMovement) {
  Harness h;
  ASSERT_TRUE(h.settle());
  std::vector<float> seen;
  ui::DragState drag;
  drag.handler.kind = ui::DragHandlerKind::WithOrigin{
      4.0F, 5.0F,
      vc::make_callback<vc::Drag2Sig>([&seen](std::uint8_t phase, float dx, float dy, float a, float b) {
        seen = {float(phase), dx, dy, a, b};
        return std::optional<vc::AnyMsg>(vc::AnyMsg(FakeMsg{"fin", 0}));
      })};
  h.state().drag = std::move(drag);
  h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::Focused{false});
  // Phase 1, no movement and the origin (4,5) planted above: the handler learns that the drag
  // ended, and the message it returns reaches the application's update.
  EXPECT_EQ(seen, (std::vector<float>{1, 0, 0, 4, 5}));
  EXPECT_FALSE(h.state().drag);
  ASSERT_EQ(record().updates.size(), 1u);
  EXPECT_EQ(record().updates[0].tag, "fin");
}

TEST_F(InputTest, AResizeWhileTheDeviceIsLostOnlyAsksForARedraw) {
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  const auto before = st.surface->configuration();
  // Set by hand, with no real loss behind it. The window starts 1200 wide, so a surface
  // reconfigured to the event's 640 would show in the width.
  st.device_lost = true;
  h.runtime().window_event(h.loop(), st.window->id(), pl::ev::Resized{640, 480});
  EXPECT_EQ(st.surface->configuration().width, before.width);
  EXPECT_TRUE(h.loop().redraw_pending());
}

// primary_touch holds the id of the finger that drives the cursor, from its start to its end. The
// start of finger 2 changes neither the id nor the cursor.
TEST_F(InputTest, TheFirstFingerIsAMouse) {
  std::vector<std::string> seen;
  script().view = [&](const FakeState&) {
    return FakeView::make().style(fill()).on_click(FakeMsg{"click", 0});
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  const auto id = h.state().window->id();
  h.runtime().window_event(h.loop(), id, pl::ev::Touch{1, pl::ev::TouchPhase::Started, 30, 40});
  EXPECT_EQ(h.runtime().primary_touch, 1u);
  EXPECT_EQ(h.state().cursor_x, 30);
  h.runtime().window_event(h.loop(), id, pl::ev::Touch{2, pl::ev::TouchPhase::Started, 300, 400});
  EXPECT_EQ(h.runtime().primary_touch, 1u) << "a second finger is ignored";
  EXPECT_EQ(h.state().cursor_x, 30);
  h.runtime().window_event(h.loop(), id, pl::ev::Touch{1, pl::ev::TouchPhase::Moved, 35, 45});
  EXPECT_EQ(h.state().cursor_y, 45);
  h.runtime().window_event(h.loop(), id, pl::ev::Touch{1, pl::ev::TouchPhase::Ended, 36, 46});
  EXPECT_FALSE(h.runtime().primary_touch);
  EXPECT_EQ(h.state().cursor_x, 36);
}

// ---- Wheel ----

class WheelTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // The application's wheel comes last and gets what the handlers under the pointer left
    // unconsumed. Returning a message causes an update, which drops the render cache, so the tests
    // settle between events.
    script().on_wheel = [this](const FakeState&, std::int32_t n) -> std::optional<FakeMsg> {
      wheel.push_back(n);
      return FakeMsg{"rueda", n};
    };
    // The policy is shared by the whole process, so it is turned off both before and after each
    // test. The first flag is for the mouse, the second for touchpads.
    ve::fijar_politica_rueda(false, false);
  }
  void TearDown() override {
    ve::fijar_politica_rueda(false, false);
    InputTest::TearDown();
  }
  void lines(Harness& h, float y) {
    h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::MouseWheel{pl::ev::MouseWheel::Lines{0, y}});
  }
  std::vector<std::int32_t> wheel;
};

TEST_F(WheelTest, UnconsumedLinesRoundToTheApplicationsWheel) {
  Harness h;
  ASSERT_TRUE(h.settle());
  // The application counts lines downward: -2.6 turns into 2.6 and rounds to 3, and 0.5 becomes
  // -1. -0.4 rounds to zero, which sends nothing, and a NaN sends nothing either.
  const std::pair<float, std::vector<std::int32_t>> cases[] = {
      {-2.6F, {3}}, {0.5F, {-1}}, {-0.4F, {}}, {std::nanf(""), {}},
  };
  for (const auto& [y, want] : cases) {
    wheel.clear();
    ASSERT_TRUE(h.settle());
    lines(h, y);  // line deltas arrive upward-positive
    EXPECT_EQ(wheel, want) << y;
  }
  wheel.clear();
  ASSERT_TRUE(h.settle());
  mods(h, {true, false, false, false});
  lines(h, -2.0F);
  EXPECT_TRUE(wheel.empty()) << "Shift held";
}

TEST_F(WheelTest, PixelsAreTwentyToALineAndNaturalTouchpadsTurnThem) {
  Harness h;
  // -40 pixels at 20 to a line make -2 lines, which the application sees as 2, or as -2 when the
  // touchpad direction is natural.
  for (bool natural : {false, true}) {
    ve::fijar_politica_rueda(false, natural);
    wheel.clear();
    ASSERT_TRUE(h.settle());
    h.runtime().window_event(h.loop(), h.state().window->id(),
                             pl::ev::MouseWheel{pl::ev::MouseWheel::Pixels{0.0, -40.0}});
    EXPECT_EQ(wheel, std::vector<std::int32_t>{natural ? -2 : 2}) << natural;
  }
  // The mouse flag does not apply to pixels, nor the touchpad flag to lines.
  ve::fijar_politica_rueda(false, true);
  wheel.clear();
  ASSERT_TRUE(h.settle());
  lines(h, -1.0F);
  EXPECT_EQ(wheel, std::vector<std::int32_t>{1});
}

TEST_F(WheelTest, WithoutARenderCacheTheWheelIsSummedUntilTheNextFrame) {
  Harness h;
  ASSERT_TRUE(h.settle());
  h.state().invalidar_render();
  // Each -0.3 alone would round to nothing, while the sum of -0.6 gives 1. The amounts therefore
  // have to be kept as fractions and rounded once, at the frame.
  lines(h, -0.3F);
  lines(h, -0.3F);
  EXPECT_TRUE(wheel.empty());
  EXPECT_TRUE(h.loop().redraw_pending());
  h.pump();  // the frame, then the summed 0.6 line
  EXPECT_EQ(wheel, std::vector<std::int32_t>{1});
  EXPECT_FALSE(h.state().pending_wheel);
}

TEST_F(WheelTest, CtrlZoomsAScaleHandlerAndScrollChainsComeFirst) {
  std::vector<float> factors;
  int scrolls = 0;
  script().view = [&](const FakeState&) {
    // The scale node covers x from 0 to 100 and the scroll node from 200 to 300, so changing
    // cursor_x alone chooses which handler the wheel meets.
    return FakeView::make().style(fill()).children(
        FakeView::make().style(at(0, 0, 100, 100)).on_scale([&factors](std::uint8_t phase, float f, float, float) {
          EXPECT_EQ(phase, 1);
          factors.push_back(f);
          return std::optional<FakeMsg>(FakeMsg{"zoom", 0});
        }),
        FakeView::make().style(at(200, 0, 100, 100)).on_scroll([&scrolls](float, float) {
          ++scrolls;
          return std::optional<FakeMsg>();
        }));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  h.state().cursor_x = 50;
  h.state().cursor_y = 50;
  mods(h, {false, true, false, false});
  lines(h, -1.0F);
  ASSERT_TRUE(h.settle());
  lines(h, 1.0F);
  ASSERT_EQ(factors.size(), 2u);
  // A line down divides by 1.1, which gives 0.909091, and a line up multiplies by it, so one of
  // each cancels out.
  EXPECT_NEAR(factors[0], 0.909091F, 1e-5F);
  EXPECT_NEAR(factors[1], 1.1F, 1e-5F);
  EXPECT_TRUE(wheel.empty());

  // Ctrl elsewhere scrolls the chain and never reaches the application's wheel.
  ASSERT_TRUE(h.settle());
  h.state().cursor_x = 250;
  lines(h, -1.0F);
  EXPECT_EQ(scrolls, 1);
  // Ctrl is still held. The handler gave no message, yet the wheel goes no further; the same
  // answer without Ctrl, below, lets it through.
  EXPECT_TRUE(wheel.empty());
  // A chain that gives no message leaves the wheel unconsumed.
  mods(h, {});
  ASSERT_TRUE(h.settle());
  lines(h, -1.0F);
  EXPECT_EQ(scrolls, 2);
  EXPECT_EQ(wheel, std::vector<std::int32_t>{1});
}

// ---- Dropped files ----

TEST_F(InputTest, DroppedFilesGoToTheApplication) {
  std::vector<std::string> dropped;
  script().on_file_drop = [&](const FakeState&, const std::filesystem::path& p) -> std::optional<FakeMsg> {
    dropped.push_back(p.string());
    // The application decides by extension. Two of the three paths end in .mid, hence three calls
    // and two updates.
    if (p.extension() == ".mid") return FakeMsg{"abrir", 0};
    return std::nullopt;
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::DroppedFile{"/tmp/nada.txt"});
  EXPECT_FALSE(h.loop().redraw_pending()) << "an ignored file changes nothing";
  EXPECT_TRUE(record().updates.empty());
  h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::DroppedFile{"/tmp/pieza.mid"});
  // A drop can also arrive as a user event, and it ends in the same on_file_drop.
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::FileDrop{"/tmp/otra.mid"}});
  EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/nada.txt", "/tmp/pieza.mid", "/tmp/otra.mid"}));
  EXPECT_EQ(record().updates.size(), 2u);
  EXPECT_TRUE(h.loop().redraw_pending());
}

// ---- Real SDL events through the loop ----

TEST_F(InputTest, SdlKeyEventsAreMergedWithTheirText) {
  Harness h;
  ASSERT_TRUE(h.settle());
  // SDL reports one typed character as two events, the key and its text. The key code here is a
  // semicolon, so ñ can only come from joining them.
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.windowID = static_cast<Uint32>(h.state().window->id());
  down.key.state = SDL_PRESSED;
  down.key.keysym.sym = SDLK_SEMICOLON;
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = down.key.windowID;
  std::strcpy(text.text.text, "ñ");
  SDL_Event stray = text;  // a commit with no key before it (an input method, a remapped key)
  std::strcpy(stray.text.text, "x");
  SDL_PushEvent(&down);
  SDL_PushEvent(&text);
  SDL_PushEvent(&stray);
  h.pump();
  ASSERT_EQ(keys.size(), 2u) << "the key with its text, then the commit alone as a typed character";
  EXPECT_EQ(keys[0].key, chr("ñ"));
  EXPECT_EQ(keys[0].text, "ñ");
  EXPECT_EQ(keys[1].key, chr("x"));
  EXPECT_EQ(keys[1].text, "x");
}

TEST_F(InputTest, ShortcutsTypedWhileAnUpdateBlocksKeepTheirModifiers) {
  // An update that takes its time (a song being rendered): meanwhile the person presses Ctrl+E and
  // then Alt+M. SDL queues the keys, each stamped with the modifiers it leaves, and by the time
  // the loop drains them its own state is that of the last key.
  Harness h;
  ASSERT_TRUE(h.settle());
  const pl::WindowId id = h.state().window->id();
  script().update = [id](FakeState&, const FakeMsg& m, const FakeHandle&) {
    if (m.tag != "ocupado") return;
    events::push_sdl_key(id, SDLK_LCTRL, true, KMOD_LCTRL);
    events::push_sdl_key(id, SDLK_e, true, KMOD_LCTRL);
    events::push_sdl_key(id, SDLK_e, false, KMOD_LCTRL);
    events::push_sdl_key(id, SDLK_LCTRL, false, KMOD_NONE);
    events::push_sdl_key(id, SDLK_LALT, true, KMOD_LALT);
    events::push_sdl_key(id, SDLK_m, true, KMOD_LALT);
    events::push_sdl_key(id, SDLK_m, false, KMOD_LALT);
    events::push_sdl_key(id, SDLK_LALT, false, KMOD_NONE);
    // Leaves SDL's global modifier state at none, as after the last release. A loop that read that
    // state instead of each event's own stamp would see e and m without modifiers.
    SDL_SetModState(KMOD_NONE);
    std::this_thread::sleep_for(50ms);
  };
  h.post(FakeMsg{"ocupado", 0});
  // Eight pushes give eight key events: the presses and releases of Ctrl and Alt themselves reach
  // the application too.
  ASSERT_TRUE(h.pump_until([&] { return keys.size() >= 8; }));
  const auto pressed = [&](const ve::Tecla& k) -> std::optional<ve::KeyEvent> {
    for (const ve::KeyEvent& e : keys)
      if (e.key == k && !e.released) return e;
    return std::nullopt;
  };
  const auto e = pressed(chr("e"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->modifiers, (ve::Modifiers{false, true, false, false})) << "Ctrl+E, not a plain e";
  const auto m = pressed(chr("m"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->modifiers, (ve::Modifiers{false, false, true, false})) << "Alt+M, not a plain m";
  EXPECT_EQ(keys.back().key, named(ve::TeclaNombrada::Alt));
  EXPECT_EQ(keys.back().modifiers, ve::Modifiers{}) << "and nothing is held once Alt is up";
}

// ---- Wheel policy ----

TEST(PoliticaRueda, TheSuitesOwnSessionIsRecognised) {
  // The variable is a list separated by colons. An entry has to match whole, with letter case and
  // outer spaces ignored, so the name inside a longer word does not count.
  const std::pair<const char*, bool> cases[] = {
      {"GNOME:TOLVANE", true}, {" tolvane ", true}, {"Tolvane:GNOME", true},
      {"xtolvanex", false},    {"GNOME", false},     {"", false},
  };
  for (const auto& [value, want] : cases) {
    ::setenv("XDG_CURRENT_DESKTOP", value, 1);
    EXPECT_EQ(ui::rueda::la_sesion_ya_aplica_la_rueda(), want) << value;
  }
  ::unsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_FALSE(ui::rueda::la_sesion_ya_aplica_la_rueda());
}

}  // namespace

namespace {

TEST_F(InputTest, SizeDependentBuildersAskForTheViewTwiceAndTheRebuiltCacheShowsTheNewState) {
  bool builder = true;
  std::vector<std::pair<float, float>> sizes;
  script().view = [&](const FakeState& s) {
    auto label = FakeView::make().style(at(0, 0, 100, 20)).on_click(FakeMsg{"n" + std::to_string(s.counter), 0});
    if (!builder) return FakeView::make().style(fill()).children(std::move(label));
    // The builder runs later, once layout knows the size, so it keeps its own copy of the state.
    // sizes is shared by reference to let the test read what it was given.
    return FakeView::make().style(fill()).layout_builder([&sizes, s](float w, float h) {
      sizes.emplace_back(w, h);
      return FakeView::make().style(fill()).children(
          FakeView::make().style(at(0, 0, 100, 20)).on_click(FakeMsg{"n" + std::to_string(s.counter), 0}));
    });
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(record().views, 2u) << "one view to measure the builder, one to expand it";
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), std::make_pair(1200.0F, 640.0F));

  // After an update the cache is rebuilt on the spot from the new state.
  h.runtime().dispatch_model(vc::AnyMsg(FakeMsg{"m", 5}));
  // The update drops the cache and no frame follows, so whatever build_hit_cache leaves there was
  // built from the new state.
  ASSERT_FALSE(h.state().render_cache);
  const auto views = record().views;
  ui::eventloop::input::build_hit_cache(h.state());
  EXPECT_EQ(record().views, views + 2);
  ASSERT_TRUE(h.state().render_cache);
  EXPECT_EQ(h.state().gpu_passes, ui::GpuPasses::Undetermined) << "the next frame takes the full path";
  const auto& cache = *h.state().render_cache;
  // The point (10,10) lies inside the 100 by 20 label. Its tag is made from the counter, so "n5"
  // shows that the tree was built after the update.
  const auto target = vistral_compositor::render::hit::hit_test_pred(cache.main.nodes, cache.main_layout, 10, 10,
                                                                     vistral_compositor::render::hit::Pred::Click);
  ASSERT_TRUE(target);
  EXPECT_EQ(cache.main.nodes[*target].on_click->get<FakeMsg>()->tag, "n5");

  builder = false;
  h.runtime().dispatch_model(vc::AnyMsg(FakeMsg{"m", 0}));
  const auto before = record().views;
  ui::eventloop::input::build_hit_cache(h.state());
  EXPECT_EQ(record().views, before + 1) << "no builders: one view";
  ASSERT_TRUE(h.settle());
}

// The render cache rebuilt on the spot re-lays out only what a message changed, on the frames'
// own layout tree; over random wrapping rows of texts whose words, count and sizes change with
// every message, each point query must answer as on a fresh mount of the same view.
TEST_F(InputTest, TheCacheRebuiltOnTheSpotAnswersLikeAFreshMount) {
  namespace hit = vc::render::hit;
  // The view has to depend on nothing but this seed and the counter: it is called for the cache
  // and again for the fresh mount, and both must get the same tree. The lambda reads the loop's
  // own variable.
  std::uint64_t seed = 0;
  script().view = [&seed](const FakeState& s) {
    // Seed 3 with counter 2 starts the generator at 3002, so the rows differ between seeds as well
    // as between messages.
    std::mt19937_64 rng(seed * 1000 + static_cast<std::uint64_t>(s.counter));
    // Gives 0 to n-1, so n must be above zero. A plain remainder of mt19937_64 gives the same
    // numbers with any standard library, which the library's distributions do not promise.
    const auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    static const char* const kWords[] = {"do", "re", "mi", "fa", "sol", "acorde", "compás largo", "voz"};
    vistral_layout::Style row;
    row.flex_direction = vistral_layout::flex::FlexDirection::Row;
    row.flex_wrap = vistral_layout::flex::FlexWrap::Wrap;
    row.gap.width = vistral_layout::flex::LengthPercentage::length(static_cast<float>(below(3) * 4));
    std::vector<FakeView> kids;
    // Between 20 and 59 texts, so a message can add and remove nodes as well as change them.
    const int n = 20 + below(40);
    for (int k = 0; k < n; ++k) {
      std::string label = kWords[below(8)];
      if (below(3) == 0) label += std::string(" ") + kWords[below(8)];
      FakeView v = FakeView::make().text(label, static_cast<float>(10 + below(8)), vc::Color{0, 0, 0, 1});
      if (below(2) == 0) v = std::move(v).on_click(FakeMsg{label + "#" + std::to_string(k), k});
      if (below(4) == 0) v = std::move(v).hover_background(vc::Color{1, 0, 0, 1});
      kids.push_back(std::move(v));
    }
    return FakeView::make().style(fill()).children(FakeView::make().style(row).children(std::move(kids)));
  };
  for (seed = 1; seed <= 12; ++seed) {
    // A new harness for each seed starts without layout history; its four messages then build on
    // the tree that its own frames left.
    Harness h;
    ASSERT_TRUE(h.settle());
    for (int message = 1; message <= 4; ++message) {
      h.runtime().dispatch_model(vc::AnyMsg(FakeMsg{"m", message}));
      ui::eventloop::input::build_hit_cache(h.state());
      ASSERT_TRUE(h.state().render_cache);
      const auto& cache = *h.state().render_cache;

      // The reference to compare with: an empty tree with nothing to reuse, given the same view,
      // the same size and the same text measuring.
      vistral_layout::LayoutTree tree;
      vc::Mounted fresh = vc::render::montaje::mount(
          tree, ui::eventloop::vigia::aplicar_view(h.runtime().app(), h.state().model_ref()));
      const auto& config = h.state().surface->configuration();
      auto laid = tree.compute_with_measure_reciclando(
          fresh.root, static_cast<float>(config.width), static_cast<float>(config.height),
          vc::render::medicion::MeasureCallback(h.state().text(), fresh), std::nullopt);
      ASSERT_TRUE(laid);
      // The queries below compare node indices, which mean the same thing on both sides only if
      // the two lists line up.
      ASSERT_EQ(cache.main.nodes.size(), fresh.nodes.size());
      int clicks = 0;
      for (float y = 2; y < 200; y += 7) {
        for (float x = 2; x < static_cast<float>(config.width); x += 11) {
          for (const hit::Pred pred : {hit::Pred::Click, hit::Pred::Hover}) {
            const auto got = hit::hit_test_pred(cache.main.nodes, cache.main_layout, x, y, pred);
            const auto want = hit::hit_test_pred(fresh.nodes, *laid, x, y, pred);
            ASSERT_EQ(got, want) << "seed " << seed << ", message " << message << " at " << x << "," << y;
            if (got && pred == hit::Pred::Click) {
              ++clicks;
              // An index can match while its node still holds the handler of an earlier view, so
              // the messages are compared as well.
              EXPECT_EQ(*cache.main.nodes[*got].on_click->get<FakeMsg>(), *fresh.nodes[*want].on_click->get<FakeMsg>());
            }
          }
        }
      }
      // Without this the test could pass on a grid that met no clickable text at all.
      EXPECT_GT(clicks, 0) << "seed " << seed << ", message " << message;
      // Draws a frame, so the next message starts from a layout tree that a real frame has used.
      ASSERT_TRUE(h.settle());
    }
  }
}

}  // namespace
