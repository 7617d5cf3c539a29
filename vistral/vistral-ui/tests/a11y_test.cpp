// The accessibility tree: what build_tree publishes for a mounted frame, which node an
// accessibility click runs, and the runtime's publication and answers with a recording adapter.
#include <gtest/gtest.h>

#include <memory>

#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_ui/a11y.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/a11y_recording.hpp"
#include "vistral_ui_testing/harness.hpp"

namespace {

namespace ui = vistral_ui;
namespace a11y = vistral_ui::a11y;
namespace vc = vistral_compositor;
using namespace vistral_ui_testing;
using a11y::NodeRole;

// Mounts FakeView trees, lays them out and checks what build_tree, click_target and mensaje_click
// derive from the mounted nodes, then drives the whole runtime through Harness. Ids tie everything
// together: the window is 1 and the mounted node at index i is published as 1000 + i, counted
// depth first, so index 3 is 1003. The runtime tests share the fake app's global script and
// record: they set script().view, build a Harness, settle it so that a first frame exists, and
// then take the adapter from adapters.last(). Requests made on the adapter go through the loop and
// need another settle; direct calls to the runtime take effect at once.
constexpr vc::Color kWhite{1, 1, 1, 1};

// The root in mounted belongs to this tree and the layout is computed from both, so the three are
// kept together and a test reads them as one frame.
struct Frame {
  vistral_layout::LayoutTree tree;
  vc::Mounted mounted;
  vistral_layout::ComputedLayout layout;
};

// Mounts the view into the frame's own tree, then lays it out in a 400 by 300 area with a callback
// that measures text for the mounted nodes. Mounting comes first because both the callback and the
// layout call need its result.
std::unique_ptr<Frame> mount_frame(FakeView view) {
  // Built on the first call and shared by every later frame, so measuring state carries over
  // between tests of this program.
  static vistral_text::Typesetter typesetter;
  auto f = std::make_unique<Frame>();
  f->mounted = vc::render::montaje::mount(f->tree, std::move(view));
  vc::render::medicion::MeasureCallback measure(typesetter, f->mounted);
  auto laid = f->tree.compute_with_measure_reciclando(f->mounted.root, 400, 300, measure, std::nullopt);
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
  // in a function that returns one. On failure the layout stays default-constructed and the test
  // goes on, already marked as failed.
  EXPECT_TRUE(laid.has_value());
  if (laid) f->layout = std::move(*laid);
  return f;
}

// The focused argument is an index into mounted.nodes, neither a published id nor a view's focus
// id: passing 6 publishes focus 1006.
a11y::TreeUpdate tree_of(const Frame& f, std::optional<std::size_t> focused = std::nullopt) {
  return a11y::build_tree(f.mounted.nodes, f.layout, focused, "Vistral", a11y::TreeId::root());
}

// Searches the update linearly and returns a reference into it, so the update must outlive the
// result; do not keep the reference when passing a temporary.
const a11y::Node& node(const a11y::TreeUpdate& t, a11y::NodeId id) {
  for (const auto& [nid, n] : t.nodes)
    if (nid == id) return n;
  ADD_FAILURE() << "no node " << id;
  // Static because a reference to it is returned. A missing id is recorded as a failure, and the
  // caller's checks then read an empty node.
  static const a11y::Node none;
  return none;
}

// Even a default SemanticsSpec counts as semantics: nodes 1002 and 1003 below differ only in that,
// and only the first takes its tooltip as label.
FakeView with_semantics(FakeView v, vc::SemanticsSpec s) { return std::move(v).semantics(std::move(s)); }

// With no mounted nodes there is nothing below the window, and focus falls back to the window's
// id, so the update still names an existing node.
TEST(A11yTree, AnEmptyFrameIsTheWindowAloneWithFocusOnIt) {
  const vistral_layout::ComputedLayout layout;
  const auto t = a11y::build_tree({}, layout, std::nullopt, "Vistral", a11y::TreeId::root());
  ASSERT_EQ(t.nodes.size(), 1u);
  EXPECT_EQ(t.nodes[0].first, 1u);
  EXPECT_EQ(t.nodes[0].second.role, NodeRole::Window);
  EXPECT_EQ(t.nodes[0].second.label, "Vistral");
  EXPECT_TRUE(t.nodes[0].second.children.empty());
  EXPECT_EQ(t.focus, 1u);
  ASSERT_TRUE(t.tree.has_value());
  EXPECT_EQ(t.tree->root, 1u);
  EXPECT_FALSE(t.tree->toolkit_name.has_value());
  EXPECT_FALSE(t.tree->toolkit_version.has_value());
  EXPECT_EQ(t.tree_id, a11y::TreeId::root());
}

TEST(A11yTree, RolesLabelsStatesBoundsAndChildren) {
  vc::SemanticsSpec checked_not;
  checked_not.role = vc::Role::CheckBox;
  // An explicit false is a set value. With pressed also true, the published toggled must be false,
  // which tells "checked wins" apart from "either one is true".
  checked_not.checked = false;
  checked_not.pressed = true;
  vc::SemanticsSpec pressed_only;
  pressed_only.role = vc::Role::Switch;
  // Here checked is left unset, so pressed is what supplies toggled.
  pressed_only.pressed = true;
  pressed_only.expanded = false;
  pressed_only.disabled = true;
  pressed_only.read_only = true;
  pressed_only.required = true;
  pressed_only.description = std::make_shared<const std::string>("d");
  pressed_only.value = std::make_shared<const std::string>("v");

  auto f = mount_frame(FakeView::make().style(fill()).children(
      FakeView::make().style(at(10, 20, 100, 30)).role(vc::Role::Button).text("OK", 12, kWhite),  // 1001
      with_semantics(FakeView::make().style(at(0, 60, 40, 40)).tooltip("consejo"), vc::SemanticsSpec{}),  // 1002
      FakeView::make().style(at(50, 60, 40, 40)).tooltip("consejo"),                      // 1003
      with_semantics(FakeView::make().style(at(0, 110, 20, 20)), checked_not),            // 1004
      with_semantics(FakeView::make().style(at(30, 110, 20, 20)), pressed_only),          // 1005
      FakeView::make().style(at(0, 150, 20, 20)).aria_label("propia").text("texto", 12, kWhite),  // 1006
      FakeView::make().style(at(0, 180, 60, 20)).focus_id(7).children(                   // 1007
          FakeView::make().style(fixed(10, 10)), FakeView::make().style(fixed(10, 10))),  // 1008, 1009
      FakeView::make().style(at(0, 210, 20, 20)).role(static_cast<vc::Role>(32))));       // 1010
  // Index 6 is the "propia" node, which has no focus id. build_tree publishes the index it is
  // given as focus 1006 without asking whether that node can take the focus.
  const auto t = tree_of(*f, 6);

  EXPECT_EQ(node(t, 1).children, (std::vector<a11y::NodeId>{1000}));
  EXPECT_EQ(node(t, 1000).role, NodeRole::GenericContainer);
  // 1008 and 1009 are missing because they hang from 1007; depth-first numbering makes the root's
  // list jump from 1007 to 1010.
  EXPECT_EQ(node(t, 1000).children,
            (std::vector<a11y::NodeId>{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1010}));
  EXPECT_EQ(node(t, 1001).role, NodeRole::Button);
  EXPECT_EQ(node(t, 1001).label, "OK");
  // at() takes position and size while Bounds holds edges: 10 + 100 = 110 and 20 + 30 = 50.
  EXPECT_EQ(node(t, 1001).bounds, (a11y::Bounds{10, 20, 110, 50}));
  EXPECT_EQ(node(t, 1002).label, "consejo") << "semantics without label or text: the tooltip";
  EXPECT_FALSE(node(t, 1003).label.has_value()) << "no semantics: the tooltip is not a label";
  EXPECT_EQ(node(t, 1004).role, NodeRole::CheckBox);
  EXPECT_EQ(node(t, 1004).toggled, false) << "checked wins over pressed";
  const a11y::Node& sw = node(t, 1005);
  EXPECT_EQ(sw.role, NodeRole::Switch);
  EXPECT_EQ(sw.toggled, true);
  EXPECT_EQ(sw.expanded, false);
  EXPECT_TRUE(sw.disabled && sw.read_only && sw.required);
  EXPECT_EQ(sw.description, "d");
  EXPECT_EQ(sw.value, "v");
  // The left side asks whether the optional is set, not whether it is true; it is set to false, so
  // the line requires that the plain button 1001 has no toggled value at all.
  EXPECT_FALSE(node(t, 1004).toggled && node(t, 1001).toggled.has_value());
  EXPECT_EQ(node(t, 1006).label, "propia") << "a declared label wins over the text";
  // A node's focus flag says that it can take the focus, which its focus id grants. It is separate
  // from the update's focus, which is 1006 here.
  EXPECT_TRUE(node(t, 1007).focus);
  EXPECT_FALSE(node(t, 1006).focus);
  EXPECT_EQ(node(t, 1007).children, (std::vector<a11y::NodeId>{1008, 1009}));
  EXPECT_TRUE(node(t, 1008).children.empty());
  EXPECT_EQ(node(t, 1010).role, NodeRole::GenericContainer);
  EXPECT_EQ(t.focus, 1006u);
  // Each of the 11 mounted nodes is published, and the window makes 12.
  EXPECT_EQ(t.nodes.size(), f->mounted.nodes.size() + 1);
}

// Probes both ends of the table, 0 and 31, one value between them, and two past the end, 32 and
// 200, which fall back to the generic container.
TEST(A11yTree, TheRoleTableNamesEveryToolkitRole) {
  EXPECT_EQ(a11y::nombre_rol(a11y::rol_de(0)), "Button");
  EXPECT_EQ(a11y::nombre_rol(a11y::rol_de(16)), "ListItem");
  EXPECT_EQ(a11y::nombre_rol(a11y::rol_de(31)), "Splitter");
  EXPECT_EQ(a11y::nombre_rol(a11y::rol_de(32)), "GenericContainer");
  EXPECT_EQ(a11y::nombre_rol(a11y::rol_de(200)), "GenericContainer");
  EXPECT_EQ(a11y::nombre_rol(NodeRole::Window), "Window");
}

// The numbers beside the views are mounted indices, as click_target takes and returns them; the
// published ids add 1000.
TEST(A11yClick, AWrapperWithOnePlainClickableChildActsAsThatChild) {
  auto f = mount_frame(FakeView::make().style(fill()).children(
      FakeView::make().style(at(0, 0, 200, 20)).role(vc::Role::ListItem).children(   // 1
          FakeView::make().style(fixed(50, 20)).text("fila", 12, kWhite),            // 2
          FakeView::make().style(fixed(50, 20)).on_click(FakeMsg{"fila", 1})),       // 3
      FakeView::make().style(at(0, 30, 200, 20)).role(vc::Role::ListItem).children(  // 4
          FakeView::make().style(fixed(50, 20)).on_click(FakeMsg{"a", 1}),           // 5
          FakeView::make().style(fixed(50, 20)).on_click(FakeMsg{"b", 1})),          // 6
      FakeView::make().style(at(0, 60, 200, 20)).role(vc::Role::Row).children(       // 7
          FakeView::make().style(fixed(50, 20)).role(vc::Role::Button).children(     // 8
              FakeView::make().style(fixed(20, 20)).on_click(FakeMsg{"dentro", 1}))),  // 9
      FakeView::make().style(at(0, 90, 200, 20)).children(                           // 10
          FakeView::make().style(fixed(50, 20)).on_click(FakeMsg{"x", 1}))));        // 11
  const auto& nodes = f->mounted.nodes;
  // Node 1 has a role and no handler. Of its two children only 3 has one, so a click on the row
  // goes to 3.
  EXPECT_EQ(a11y::click_target(nodes, 1), 3u);
  EXPECT_EQ(a11y::click_target(nodes, 4), std::nullopt) << "two clickable children";
  EXPECT_EQ(a11y::click_target(nodes, 3), 3u);
  EXPECT_EQ(a11y::click_target(nodes, 7), 9u) << "a nested control is passed over, its insides are not";
  EXPECT_EQ(a11y::click_target(nodes, 10), std::nullopt) << "no role: not a wrapper";
  // One past the last index is answered with no target instead of being read.
  EXPECT_EQ(a11y::click_target(nodes, nodes.size()), std::nullopt);

  const auto t = tree_of(*f);
  // The published click flag follows click_target and not the node's own handler: 1001 offers a
  // click through its child, while 1004 and 1010, which have no target, offer none.
  EXPECT_TRUE(node(t, 1001).click);
  EXPECT_FALSE(node(t, 1004).click);
  EXPECT_FALSE(node(t, 1010).click);
  EXPECT_TRUE(node(t, 1011).click);

  // The message is that of the resolved target, node 3, although the click names node 1.
  auto m = a11y::mensaje_click(nodes, f->layout, 1);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(std::move(*m).take<FakeMsg>(), (FakeMsg{"fila", 1}));
  EXPECT_FALSE(a11y::mensaje_click(nodes, f->layout, 4).has_value());
}

TEST(A11yClick, APositionalHandlerGetsTheCentreAndTheSize) {
  // Declared before the frame because the handler stored in it writes here by reference.
  std::array<float, 4> got{};
  auto f = mount_frame(FakeView::make().style(fill()).children(
      FakeView::make().style(at(30, 40, 100, 20)).on_click_at([&got](float x, float y, float w, float h) {
        got = {x, y, w, h};
        return std::optional<FakeMsg>(FakeMsg{"en", 1});
      })));
  auto m = a11y::mensaje_click(f->mounted.nodes, f->layout, 1);
  ASSERT_TRUE(m.has_value());
  // The point is relative to the node's own corner: half of 100 by 20 is (50, 10), not the window
  // position (80, 50).
  EXPECT_EQ(got, (std::array<float, 4>{50, 10, 100, 20}));
}

TEST(A11yAdapter, TheNullAdapterNeverRunsTheBuilder) {
  a11y::NullAdapter null;
  bool ran = false;
  // The tree is passed as a builder and not as a value, so an adapter with no listener can refuse
  // it before any tree is built.
  EXPECT_FALSE(null.update_if_active([&ran] {
    ran = true;
    return a11y::TreeUpdate{};
  }));
  EXPECT_FALSE(ran);
}

// ---- The runtime with a recording adapter ----

class A11yRuntime : public ::testing::Test {
 protected:
  void SetUp() override { reset_fake_app(); }
  // A script's view may capture locals of the test by reference, as the click test does with its
  // array, so it must not be called once the test body has returned.
  void TearDown() override { reset_fake_app(); }
  // As a fixture member it is built before the Harness of each test and destroyed after it, so it
  // is in place while the runtime makes and uses its adapter.
  RecordingAdapters adapters;
};

// Gives three nodes: the root 1000, a button 1001 with a positional handler and a text field 1002
// whose focus id is 42. The array may be null when a test does not look at the click point;
// otherwise it must live as long as the view can be clicked.
FakeView accessible_view(std::array<float, 4>* got) {
  return FakeView::make().style(fill()).children(
      FakeView::make().style(at(10, 10, 100, 20)).role(vc::Role::Button).text("Guardar", 12, kWhite)
          .on_click_at([got](float x, float y, float w, float h) {
            if (got != nullptr) *got = {x, y, w, h};
            return std::optional<FakeMsg>(FakeMsg{"guardar", 1});
          }),
      FakeView::make().style(at(10, 40, 100, 20)).focus_id(42).aria_label("campo").role(vc::Role::TextInput));
}

TEST_F(A11yRuntime, EveryFullFramePublishesTheTreeOfItsView) {
  script().view = [](const FakeState&) { return accessible_view(nullptr); };
  script().title = "prueba · accesible";
  Harness h;
  ASSERT_TRUE(h.settle());
  RecordingAdapter* rec = adapters.last();
  ASSERT_NE(rec, nullptr);
  ASSERT_TRUE(rec->last().has_value());
  const auto& t = *rec->last();
  EXPECT_EQ(node(t, 1).label, "prueba · accesible") << "the window is named by its title";
  // The root fills the harness window, which is 1200 by 640.
  EXPECT_EQ(node(t, 1000).bounds, (a11y::Bounds{0, 0, 1200, 640}));
  EXPECT_EQ(node(t, 1001).role, NodeRole::Button);
  EXPECT_EQ(node(t, 1001).label, "Guardar");
  EXPECT_TRUE(node(t, 1001).click);
  EXPECT_EQ(node(t, 1002).role, NodeRole::TextInput);
  EXPECT_EQ(node(t, 1002).bounds, (a11y::Bounds{10, 40, 110, 60}));
  EXPECT_EQ(t.focus, 1u);
  EXPECT_EQ(rec->raised(), rec->updates()) << "every update's events are raised";

  const std::size_t before = rec->updates();
  // One message leads to one update and one frame, and so to exactly one more tree.
  h.post(FakeMsg{"otro", 1});
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(rec->updates(), before + 1);
}

TEST_F(A11yRuntime, AWindowMoveTellsTheAdapterWithoutAFrame) {
  script().view = [](const FakeState&) { return accessible_view(nullptr); };
  Harness h;
  ASSERT_TRUE(h.settle());
  RecordingAdapter* rec = adapters.last();
  ASSERT_NE(rec, nullptr);
  const std::size_t trees = rec->updates();
  h.runtime().window_event(h.loop(), h.state().window->id(), vistral_ui::platform::ev::Moved{37, 23});
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(rec->origin(), (std::pair<std::int32_t, std::int32_t>{37, 23}));
  EXPECT_EQ(rec->updates(), trees) << "nothing in the window changed: no tree is built";
  // No settle follows this move: the adapter hears the position inside window_event itself.
  // Negative coordinates must arrive unchanged.
  h.runtime().window_event(h.loop(), h.state().window->id(), vistral_ui::platform::ev::Moved{-5, 900});
  EXPECT_EQ(rec->origin(), (std::pair<std::int32_t, std::int32_t>{-5, 900}));
}

TEST_F(A11yRuntime, ClickAndFocusActionsAndRequestsThatDoNothing) {
  std::array<float, 4> got{};
  script().view = [&got](const FakeState&) { return accessible_view(&got); };
  Harness h;
  ASSERT_TRUE(h.settle());
  RecordingAdapter* rec = adapters.last();
  ASSERT_NE(rec, nullptr);
  using a11y::Action;

  // Ids that name no mounted node, and actions other than click and focus.
  const std::size_t nodes = h.state().render_cache->main.nodes.size();
  // The view has three nodes, so 1000 + nodes is 1003, the first id past the end. 999 and 0 lie
  // below the base, where an unchecked unsigned subtraction of 1000 would wrap to a huge index.
  for (std::uint64_t id : {std::uint64_t{999}, std::uint64_t{0}, 1000 + nodes, std::uint64_t{5000}})
    rec->request_action(Action::Click, id);
  // The id is valid here, so only the kind of action can be the reason that nothing happens.
  rec->request_action(Action::Other, 1001);
  rec->deactivate();
  ASSERT_TRUE(h.settle());
  EXPECT_TRUE(record().updates.empty());

  rec->request_action(Action::Click, 1001);
  ASSERT_TRUE(h.settle());
  ASSERT_EQ(record().updates.size(), 1u);
  EXPECT_EQ(record().updates[0], (FakeMsg{"guardar", 1}));
  EXPECT_EQ(got, (std::array<float, 4>{50, 10, 100, 20}));

  // After an update and before its frame there is nothing to act on.
  h.runtime().dispatch_model(vc::AnyMsg(FakeMsg{"sin-cuadro", 0}));
  // Dispatching a message to the model drops the render cache, and the next frame fills it again.
  ASSERT_FALSE(h.state().render_cache.has_value());
  // Handed straight to the runtime, so the click is handled before the loop can draw the missing
  // frame.
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::Accessibility{a11y::ActionRequested{Action::Click, 1001, {}}}});
  // The two updates are "guardar" and "sin-cuadro"; the click added none.
  EXPECT_EQ(record().updates.size(), 2u);
  ASSERT_TRUE(h.settle());

  // Focus moves to the node's focus id and the next frame publishes it.
  const std::size_t views = record().views;
  // Two id spaces meet here: the request names the published node 1002, the state stores the
  // view's focus id 42, and the next tree turns it back into 1002.
  rec->request_action(Action::Focus, 1002);
  ASSERT_TRUE(h.pump_until([&] { return h.state().focus.has_value(); }));
  EXPECT_EQ(h.state().focus, 42u);
  ASSERT_TRUE(h.settle());
  EXPECT_GT(record().views, views) << "the focus change is drawn";
  EXPECT_EQ(rec->last()->focus, 1002u);
  // Focus on a node without a focus id clears it.
  rec->request_action(Action::Focus, 1001);
  ASSERT_TRUE(h.settle());
  EXPECT_FALSE(h.state().focus.has_value());
  EXPECT_EQ(rec->last()->focus, 1u);
}

TEST_F(A11yRuntime, AnInitialTreeRequestPublishesFromTheCacheOrAsksForAFrame) {
  script().view = [](const FakeState&) { return accessible_view(nullptr); };
  Harness h;
  ASSERT_TRUE(h.settle());
  RecordingAdapter* rec = adapters.last();
  ASSERT_NE(rec, nullptr);
  const std::size_t frames = record().views;
  const std::size_t before = rec->updates();
  // Called directly, without the loop, so the counters checked next show what the request alone
  // did.
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::Accessibility{a11y::InitialTreeRequested{}}});
  EXPECT_EQ(rec->updates(), before + 1) << "published at once from the render cache";
  EXPECT_FALSE(h.loop().redraw_pending());
  EXPECT_EQ(record().views, frames) << "no view was built for it";

  h.runtime().dispatch_model(vc::AnyMsg(FakeMsg{"x", 0}));
  ASSERT_TRUE(h.settle());
  const std::size_t after_frame = rec->updates();
  // Leaves the runtime without a cached frame, as it is between an update and its redraw, so the
  // next request has nothing to publish from.
  h.state().invalidar_render();
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::Accessibility{a11y::InitialTreeRequested{}}});
  EXPECT_EQ(rec->updates(), after_frame);
  EXPECT_TRUE(h.loop().redraw_pending()) << "a frame is asked for, which publishes";
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(rec->updates(), after_frame + 1);
}

}  // namespace
