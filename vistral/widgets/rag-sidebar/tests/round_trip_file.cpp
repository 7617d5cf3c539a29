// The panel driven the way the application drives it: each message a built view sends goes
// through update_persistente into the state, the next frame is built from that state, and the
// widths file lives on disk in a temporary configuration folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "sidebar_support.hpp"
#include "temp_config.hpp"
#include "vistral_widget_rag_sidebar/persistencia.hpp"
#include "vistral_widget_rag_sidebar/state.hpp"
#include "vistral_widget_rag_sidebar/unified.hpp"
#include "vistral_widget_testing/inspect.hpp"

namespace {

namespace fs = std::filesystem;
namespace m = vistral_widget_rag_sidebar::state::msg;
namespace pe = vistral_widget_rag_sidebar::persistencia;
namespace st = vistral_widget_rag_sidebar::state;
namespace un = vistral_widget_rag_sidebar::unified;
using rag_sidebar_testing::TMsg;
using vistral_compositor::Role;
using vistral_layout::flex::Dimension;
using vistral_widget_testing::Node;

using rag_sidebar_testing::read_file;

vistral_compositor::View<TMsg> build(const st::RagSidebarState& s, std::uint8_t side) {
  un::RagSidebarSpec<TMsg> desc;
  desc.body = vistral_compositor::View<TMsg>::make();
  for (const auto& [id, label] : std::vector<std::pair<std::uint64_t, const char*>>{
           {1, "Instrumento"}, {2, "Efectos"}, {3, "Tonalidad"}, {4, "Automación"}}) {
    desc.teeth.push_back(un::RagTooth<TMsg>::make(id, label, rag_sidebar_testing::probe_icon()));
  }
  desc.on_msg = rag_sidebar_testing::mapper();
  return un::rag_sidebar_view<TMsg>(s, std::move(desc), side, rag_sidebar_testing::palette());
}

// The divider is the open panel's last child.
Node divider(const Node& panel) { return panel.child(panel.child_count() - 1); }

class PanelRoundTrip : public rag_sidebar_testing::TempConfig {
 protected:
  // What the application's update does with a panel message.
  void apply(st::RagSidebarState& s, const std::optional<TMsg>& msg, const char* key) {
    ASSERT_TRUE(msg);
    ASSERT_TRUE(std::holds_alternative<st::RagSidebarMsg>(*msg));
    pe::update_persistente(s, std::get<st::RagSidebarMsg>(*msg), "melvo", key);
  }
};

TEST_F(PanelRoundTrip, ToothClickOpensTheDrawerAndDividerDragsSaveTheWidth) {
  st::RagSidebarState s;
  s.rail_outside = true;
  s.fixed = true;

  // A click on a tooth of the rail opens its drawer in the next frame; the width is unchanged,
  // so no file is written.
  {
    const auto view = build(s, 0);
    const Node tooth = Node(view).with_label("Efectos");
    ASSERT_EQ(tooth.role(), Role::Tab);
    apply(s, tooth.click<TMsg>(), "izq");
  }
  EXPECT_EQ(s.open, 2U);
  EXPECT_FALSE(fs::exists(file()));
  const auto opened = build(s, 0);
  const Node panel(opened);
  ASSERT_EQ(panel.child_count(), 3U);
  EXPECT_EQ(panel.with_text("Efectos").text_spec()->size, 13.0F);  // the drawer's title
  EXPECT_EQ(panel.with_label("Efectos").pressed(), true);

  // A drag of several steps on the divider. The runtime keeps the handler the press found for
  // the whole drag while the frames are rebuilt; each changed step rewrites the file once, a step
  // that changes nothing leaves it alone (the file is removed before each step to see that).
  const Node handle = divider(panel);
  const struct {
    float dx;
    float width;
    bool written;
  } steps[] = {{30, 274, true}, {10, 284, true}, {-5, 279, true}, {0.5F, 279.5F, true},
               {1000, 680, true}, {20, 680, false}, {-1000, 150, true}, {-1, 150, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.dx);
    std::error_code ec;
    fs::remove(file(), ec);
    apply(s, vistral_widget_testing::unbox<TMsg>(handle.fire_drag(0, step.dx, 0.0F), "divider"), "izq");
    EXPECT_EQ(s.width, step.width);
    if (step.written) {
      std::ostringstream want;
      want << "izq=" << step.width << "\n";
      EXPECT_EQ(read_file(file()), want.str());
    } else {
      EXPECT_FALSE(fs::exists(file()));
    }
    const auto frame = build(s, 0);
    EXPECT_EQ(Node(frame).style().size.width, Dimension::length(46.0F + step.width));
  }
  EXPECT_EQ(handle.fire_drag(1, 0.0F, 0.0F), std::nullopt);  // the drag's end says nothing
  EXPECT_FALSE(fs::exists(file()));

  // The next run starts from the saved width.
  pe::guardar_ancho("melvo", "izq", s.width);
  st::RagSidebarState next;
  pe::restaurar(next, "melvo", "izq");
  EXPECT_EQ(next.width, 150.0F);
}

TEST_F(PanelRoundTrip, RightPanelWidensWhenDraggedLeft) {
  pe::guardar_ancho("melvo", "izq", 300);
  st::RagSidebarState right;
  right.rail_outside = true;
  right.fixed = true;
  right.open = 3;
  const auto view = build(right, 1);
  const Node handle = divider(Node(view));
  for (const float dx : {20.0F, -50.0F}) {
    apply(right, vistral_widget_testing::unbox<TMsg>(handle.fire_drag(0, dx, 0.0F), "divider"), "der");
  }
  EXPECT_EQ(right.width, 274.0F);  // 244 − 20 + 50
  // Both panels' lines in one file.
  EXPECT_EQ(read_file(file()), "izq=300\nder=274\n");
}

}  // namespace
