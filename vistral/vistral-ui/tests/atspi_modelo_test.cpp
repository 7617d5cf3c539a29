// The published tree in AT-SPI's terms: the role table, the state sets, the snapshot the bridge
// answers from, and the events a client hears between two snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "atspi/modelo.hpp"

namespace {

namespace a11y = vistral_ui::a11y;
namespace atspi = vistral_ui::a11y::atspi;
using a11y::Node;
using a11y::NodeId;
using a11y::NodeRole;
using atspi::Estado;
using atspi::Evento;

// Checks the functions that turn a published TreeUpdate into what an AT-SPI client is told. An
// update is moved into an Instantanea, which works out parents, indices, boxes and state sets;
// diferencias then compares two of these, or a null pointer and the first one, and returns the
// events to send. The helpers nodo, arbol and lista build the input, and several tests edit
// arbol's node vector by position before taking the snapshot. Most event tests compare whole
// vectors, so the order of the events is part of what they fix.
TEST(AtspiRoles, EveryPublishedRoleHasItsNearestAtspiRole) {
  // AT-SPI's numbers (AtspiRole of at-spi2-core 2.46) and names.
  struct Caso {
    NodeRole role;
    std::uint32_t numero;
    const char* nombre;
  };
  // The row's position must equal the role's enumerator value, which the loop checks; a new role
  // goes in at its own place and the expected size grows with it.
  const std::vector<Caso> casos = {
      {NodeRole::Button, 43, "push button"},
      {NodeRole::TextInput, 79, "entry"},
      {NodeRole::Heading, 83, "heading"},
      {NodeRole::CheckBox, 7, "check box"},
      {NodeRole::Label, 29, "label"},
      {NodeRole::Link, 88, "link"},
      {NodeRole::MenuItem, 35, "menu item"},
      {NodeRole::Tab, 37, "page tab"},
      {NodeRole::Image, 27, "image"},
      {NodeRole::Slider, 51, "slider"},
      {NodeRole::Group, 99, "grouping"},
      {NodeRole::TabList, 38, "page tab list"},
      {NodeRole::Toolbar, 63, "tool bar"},
      {NodeRole::MenuBar, 34, "menu bar"},
      {NodeRole::Menu, 33, "menu"},
      {NodeRole::List, 31, "list"},
      {NodeRole::ListItem, 32, "list item"},
      {NodeRole::Tree, 65, "tree"},
      {NodeRole::TreeItem, 91, "tree item"},
      {NodeRole::Table, 55, "table"},
      {NodeRole::Row, 90, "table row"},
      {NodeRole::Cell, 56, "table cell"},
      {NodeRole::ColumnHeader, 57, "table column header"},
      {NodeRole::ProgressIndicator, 42, "progress bar"},
      {NodeRole::Alert, 2, "alert"},
      {NodeRole::Status, 54, "status bar"},
      {NodeRole::Tooltip, 64, "tool tip"},
      {NodeRole::Switch, 62, "toggle button"},
      {NodeRole::Dialog, 16, "dialog"},
      {NodeRole::MultilineTextInput, 61, "text"},
      {NodeRole::Terminal, 60, "terminal"},
      {NodeRole::Splitter, 50, "separator"},
      {NodeRole::GenericContainer, 39, "panel"},
      {NodeRole::Window, 23, "frame"},
  };
  ASSERT_EQ(casos.size(), 34u);  // the toolkit's 32 roles, the generic container and the window
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const auto& c = casos[i];
    EXPECT_EQ(static_cast<std::size_t>(c.role), i) << "table out of the roles' order";
    EXPECT_EQ(atspi::rol_atspi(c.role), c.numero) << a11y::nombre_rol(c.role);
    // Looks the name up from the number just obtained, so both tables are tested as a chain.
    EXPECT_EQ(atspi::nombre_rol_atspi(atspi::rol_atspi(c.role)), c.nombre) << a11y::nombre_rol(c.role);
  }
  // The toolkit's role values beyond its table (None and anything past it) are panels.
  EXPECT_EQ(atspi::rol_atspi(a11y::rol_de(32)), 39u);
  EXPECT_EQ(atspi::rol_atspi(a11y::rol_de(200)), 39u);
  // The application is not a published node and has no NodeRole, so only the name of its number is
  // checked.
  EXPECT_EQ(atspi::nombre_rol_atspi(atspi::rol::kApplication), "application");
}

// The default box is not empty, so the node counts as showing; pass nullopt for a node without a
// box.
Node nodo(NodeRole role, std::optional<a11y::Bounds> bounds = a11y::Bounds{0, 0, 10, 10}) {
  Node n;
  n.role = role;
  n.bounds = bounds;
  return n;
}

std::vector<std::string> nombres_de(atspi::Estados s) {
  std::vector<std::string> out;
  // Names come out in the order of estados_publicados, and the expected lists must follow it:
  // "checkable", "read-only" and "required" come after "visible". A bit missing from that list
  // would go unnoticed here.
  for (const Estado e : atspi::estados_publicados())
    if ((s & atspi::bit(e)) != 0) out.emplace_back(atspi::nombre_estado(e));
  return out;
}

TEST(AtspiEstados, StateSetsOfTypicalNodes) {
  using V = std::vector<std::string>;
  Node boton = nodo(NodeRole::Button);
  boton.focus = true;
  // The last argument is the id that holds the focus. The node's own flag gives only "focusable";
  // "focused" appears when the two ids match, as in the next check.
  EXPECT_EQ(nombres_de(atspi::estados_de(1005, boton, 1)), (V{"enabled", "focusable", "sensitive", "showing", "visible"}));
  EXPECT_EQ(nombres_de(atspi::estados_de(1005, boton, 1005)),
            (V{"enabled", "focusable", "focused", "sensitive", "showing", "visible"}));

  Node pulsado = nodo(NodeRole::Button);
  pulsado.toggled = true;
  pulsado.disabled = true;
  // Disabled takes away both "enabled" and "sensitive". On a button a true toggled reads as
  // "pressed", whereas on the check box below it reads as "checked".
  EXPECT_EQ(nombres_de(atspi::estados_de(1000, pulsado, 1)), (V{"pressed", "showing", "visible"}));

  Node casilla = nodo(NodeRole::CheckBox);
  // A false value still makes the box "checkable"; what matters for that state is that toggled is
  // set.
  casilla.toggled = false;
  EXPECT_EQ(nombres_de(atspi::estados_de(1000, casilla, 1)), (V{"enabled", "sensitive", "showing", "visible", "checkable"}));
  casilla.toggled = true;
  EXPECT_EQ(nombres_de(atspi::estados_de(1000, casilla, 1)),
            (V{"checked", "enabled", "sensitive", "showing", "visible", "checkable"}));

  Node plegado = nodo(NodeRole::TreeItem, std::nullopt);
  plegado.expanded = false;
  // Without a box the node is neither "showing" nor "visible". An expanded value of false gives
  // "expandable" together with "collapsed".
  EXPECT_EQ(nombres_de(atspi::estados_de(1000, plegado, 1)), (V{"collapsed", "enabled", "expandable", "sensitive"}));

  Node entrada = nodo(NodeRole::TextInput);
  entrada.required = true;
  EXPECT_EQ(nombres_de(atspi::estados_de(1000, entrada, 1)),
            (V{"editable", "enabled", "sensitive", "showing", "single-line", "visible", "required"}));
  Node solo_lectura = nodo(NodeRole::MultilineTextInput);
  solo_lectura.read_only = true;
  // Read-only replaces "editable" with "read-only", and the multiline role gives "multi-line"
  // where the plain input has "single-line".
  EXPECT_EQ(nombres_de(atspi::estados_de(1000, solo_lectura, 1)),
            (V{"enabled", "multi-line", "sensitive", "showing", "visible", "read-only"}));

  // The window is never "focused" (focus 1 means no node has it); an empty box is not showing.
  EXPECT_EQ(nombres_de(atspi::estados_de(1, nodo(NodeRole::Window, a11y::Bounds{0, 0, 0, 0}), 1)),
            (V{"active", "enabled", "resizable", "sensitive"}));
}

// The number at the start is read and what follows it is ignored, so a unit does no harm and
// leading spaces are skipped. Text without a leading number gives nothing, and so do "inf" and
// "nan", which strtod would accept as numbers.
TEST(AtspiEstados, NumericValueOfAValueText) {
  EXPECT_EQ(atspi::valor_numerico("80 %"), 80.0);
  EXPECT_EQ(atspi::valor_numerico(" -3.5 dB"), -3.5);
  EXPECT_EQ(atspi::valor_numerico("120"), 120.0);
  EXPECT_EQ(atspi::valor_numerico("volumen"), std::nullopt);
  EXPECT_EQ(atspi::valor_numerico(""), std::nullopt);
  EXPECT_EQ(atspi::valor_numerico("inf"), std::nullopt);
  EXPECT_EQ(atspi::valor_numerico("nan"), std::nullopt);
}

// window 1 → 1000 → {1001 → {1003}, 1002}
a11y::TreeUpdate arbol(std::optional<std::string> nombre_boton = "play", NodeId focus = 1,
                       std::vector<NodeId> hijos_raiz = {1001, 1002}) {
  a11y::TreeUpdate t;
  // The window gets no box of its own, so the box a snapshot reports for it has to come from its
  // content.
  Node ventana = nodo(NodeRole::Window, std::nullopt);
  ventana.label = "Vistral";
  ventana.children = {1000};
  Node raiz = nodo(NodeRole::GenericContainer, a11y::Bounds{0, 0, 400, 300});
  // Changes only the list of 1000, not the nodes that exist. An id named here without a node stays
  // dangling until the caller adds one, which one test does on purpose.
  raiz.children = std::move(hijos_raiz);
  Node barra = nodo(NodeRole::Toolbar, a11y::Bounds{0, 0, 400, 40});
  barra.children = {1003};
  Node estado = nodo(NodeRole::Status, a11y::Bounds{0, 250, 400, 300});
  estado.label = "detenido";
  Node boton = nodo(NodeRole::Button, a11y::Bounds{10, 5, 90, 35});
  boton.label = std::move(nombre_boton);
  // This makes the button able to take the focus; which node has it is the separate focus
  // argument, where 1 means none.
  boton.focus = true;
  boton.click = true;
  t.nodes = {{1, ventana}, {1000, raiz}, {1001, barra}, {1002, estado}, {1003, boton}};
  t.tree = a11y::Tree{};
  t.focus = focus;
  return t;
}

TEST(AtspiInstantanea, ParentsIndicesChildrenAndTheWindowsBox) {
  const atspi::Instantanea t(arbol());
  // The application id is the parent above the window. It has children but is not a node, so
  // looking it up gives null.
  EXPECT_EQ(t.hijos(atspi::kAplicacion), std::vector<NodeId>{1});
  EXPECT_EQ(t.hijos(1000), (std::vector<NodeId>{1001, 1002}));
  EXPECT_EQ(t.cantidad_hijos(1001), 1u);
  // An unknown id counts as having no children instead of failing.
  EXPECT_EQ(t.cantidad_hijos(424242), 0u);
  ASSERT_NE(t.buscar(1), nullptr);
  EXPECT_EQ(t.buscar(1)->parent, atspi::kAplicacion);
  EXPECT_EQ(t.buscar(1002)->parent, 1000u);
  EXPECT_EQ(t.buscar(1002)->index, 1);
  EXPECT_EQ(t.buscar(1003)->parent, 1001u);
  EXPECT_EQ(t.buscar(1003)->index, 0);
  EXPECT_EQ(t.buscar(999), nullptr);
  EXPECT_EQ(t.buscar(atspi::kAplicacion), nullptr);
  // The window spans what it shows, so it is showing and has extents.
  ASSERT_TRUE(t.buscar(1)->node->bounds);
  // The box comes from the root 1000, which covers 400 by 300.
  EXPECT_EQ(*t.buscar(1)->node->bounds, (a11y::Bounds{0, 0, 400, 300}));
  EXPECT_NE(t.buscar(1)->estados & atspi::bit(Estado::Showing), 0u);

  // A child id the tree does not hold is never handed to a client.
  auto roto = arbol("play", 1, {1001, 5555, 1002});
  const atspi::Instantanea r(std::move(roto));
  EXPECT_EQ(r.hijos(1000), (std::vector<NodeId>{1001, 1002}));
  // 5555 is left out of hijos, yet 1002 keeps index 2 although it is now second in the filtered
  // list.
  EXPECT_EQ(r.buscar(1002)->index, 2);  // its place in the published list

  const atspi::Instantanea vacia;
  EXPECT_TRUE(vacia.hijos(atspi::kAplicacion).empty());
}

TEST(AtspiInstantanea, TheDeepestNodeAtAPoint) {
  const atspi::Instantanea t(arbol());
  // (20, 20) lies in the root, in the toolbar that ends at y 40, and in the button from (10, 5) to
  // (90, 35), so the search goes down to the button.
  EXPECT_EQ(t.en_punto(atspi::kAplicacion, 20, 20), std::optional<NodeId>(1003));
  // x 200 is past the button's right edge at 90 but still inside the toolbar.
  EXPECT_EQ(t.en_punto(1000, 200, 20), std::optional<NodeId>(1001));
  EXPECT_EQ(t.en_punto(1000, 200, 260), std::optional<NodeId>(1002));
  // y 100 falls between the toolbar's end at 40 and the status line's start at 250, so the root
  // itself answers.
  EXPECT_EQ(t.en_punto(1000, 200, 100), std::optional<NodeId>(1000));
  EXPECT_EQ(t.en_punto(1000, 500, 100), std::nullopt);
  // The search covers only the given node and what is below it: the status line starts at y 250,
  // so (20, 20) misses it even though other nodes cover that point.
  EXPECT_EQ(t.en_punto(1002, 20, 20), std::nullopt);
}

// Prints source, type number, detail and detail1 for failure messages. The other fields are left
// out, so two lists that print alike may still differ in any_data.
std::string describir(const std::vector<Evento>& eventos) {
  std::string out;
  for (const auto& e : eventos) {
    out += std::to_string(e.source) + " " + std::to_string(static_cast<int>(e.tipo)) + " " + e.detail + " " +
           std::to_string(e.detail1) + "\n";
  }
  return out;
}

TEST(AtspiDiferencias, TheFirstTreeAddsTheWindowActivatesItAndAnnouncesTheFocus) {
  const atspi::Instantanea t(arbol("play", 1003));
  const auto ev = atspi::diferencias(nullptr, t);
  // The order matters: the client must hear of the window before it is activated, and the focus
  // comes last, once the tree holding it has been announced.
  const std::vector<Evento> esperado = {
      {Evento::Tipo::ChildrenChanged, atspi::kAplicacion, "add", 0, 0, Evento::Referencia{1}},
      {Evento::Tipo::WindowActivate, 1, "", 0, 0, std::string()},
      {Evento::Tipo::StateChanged, 1003, "focused", 1, 0, std::int32_t{0}},
  };
  EXPECT_EQ(ev, esperado) << describir(ev);
  // With no focused node there is nothing to announce.
  EXPECT_EQ(atspi::diferencias(nullptr, atspi::Instantanea(arbol())).size(), 2u);
}

TEST(AtspiDiferencias, AnUnchangedTreeSaysNothing) {
  const atspi::Instantanea a(arbol("play", 1003));
  const atspi::Instantanea b(arbol("play", 1003));
  // The snapshots are built separately from equal data, so equality has to come from their
  // contents and not from shared nodes.
  EXPECT_TRUE(atspi::diferencias(&a, b).empty()) << describir(atspi::diferencias(&a, b));
}

TEST(AtspiDiferencias, ALabelChangeIsANameChangeOfThatNode) {
  const atspi::Instantanea a(arbol("play"));
  const atspi::Instantanea b(arbol("stop"));
  const std::vector<Evento> esperado = {
      {Evento::Tipo::PropertyChange, 1003, "accessible-name", 0, 0, std::string("stop")},
  };
  EXPECT_EQ(atspi::diferencias(&a, b), esperado);
  // A label that goes away is an empty name.
  const atspi::Instantanea c(arbol(std::nullopt));
  // Compares the whole variant: it must hold the string alternative and be empty, so an integer 0
  // would not pass.
  EXPECT_EQ(atspi::diferencias(&b, c).at(0).any_data, (std::variant<std::int32_t, std::string, Evento::Referencia>(std::string())));
}

TEST(AtspiDiferencias, FocusMovesAreALossThenAGain) {
  auto dos_botones = [](NodeId focus) {
    auto t = arbol("play", focus);
    // A copy and not a reference, because the emplace_back below may reallocate the vector.
    Node otro = t.nodes.back().second;
    otro.label = "grabar";
    otro.children.clear();
    // Position 2 is the toolbar; the second button becomes its other child, and both buttons can
    // take the focus.
    t.nodes[2].second.children = {1003, 1004};
    t.nodes.emplace_back(1004, otro);
    return atspi::Instantanea(std::move(t));
  };
  const auto a = dos_botones(1003);
  const auto b = dos_botones(1004);
  // The loss comes first, so a client applying the events in order does not see two focused nodes
  // at once.
  const std::vector<Evento> esperado = {
      {Evento::Tipo::StateChanged, 1003, "focused", 0, 0, std::int32_t{0}},
      {Evento::Tipo::StateChanged, 1004, "focused", 1, 0, std::int32_t{0}},
  };
  EXPECT_EQ(atspi::diferencias(&a, b), esperado) << describir(atspi::diferencias(&a, b));
  // Back to no focus: only the loss.
  const auto c = dos_botones(1);
  EXPECT_EQ(atspi::diferencias(&b, c).size(), 1u);
  EXPECT_EQ(atspi::diferencias(&b, c).at(0).detail1, 0);
}

TEST(AtspiDiferencias, ChildrenRemovedFromTheEndFirstThenAddedInOrder) {
  // 1000's children {1001, 1002} become {1001, 1004, 1005}; 1002 and its place are gone.
  const atspi::Instantanea a(arbol());
  // The list already names 1004 and 1005; the lines below add their nodes and erase 1002, so list
  // and nodes agree before the snapshot is taken.
  auto t = arbol("play", 1, {1001, 1004, 1005});
  t.nodes.erase(t.nodes.begin() + 3);  // 1002
  t.nodes.emplace_back(1004, nodo(NodeRole::Label));
  t.nodes.emplace_back(1005, nodo(NodeRole::Label));
  const atspi::Instantanea b(std::move(t));
  // Traced on {1001, 1002}: 1002 is dropped and reported as removed from place 1, leaving {1001};
  // then 1004 goes in at 1 and 1005 at 2. The additions carry places in the new list.
  const std::vector<Evento> esperado = {
      {Evento::Tipo::CacheRemove, 1002, "", 0, 0, Evento::Referencia{1002}},
      {Evento::Tipo::ChildrenChanged, 1000, "remove", 1, 0, Evento::Referencia{1002}},
      {Evento::Tipo::ChildrenChanged, 1000, "add", 1, 0, Evento::Referencia{1004}},
      {Evento::Tipo::ChildrenChanged, 1000, "add", 2, 0, Evento::Referencia{1005}},
  };
  EXPECT_EQ(atspi::diferencias(&a, b), esperado) << describir(atspi::diferencias(&a, b));
}

// window 1 → 1000 → the given labels, as nodes 1001…
a11y::TreeUpdate lista(const std::vector<NodeId>& hijos) {
  a11y::TreeUpdate t;
  Node ventana = nodo(NodeRole::Window, std::nullopt);
  ventana.children = {1000};
  Node raiz = nodo(NodeRole::List);
  raiz.children = hijos;
  t.nodes = {{1, ventana}, {1000, raiz}};
  // Each listed id gets its node, so unlike arbol this helper cannot leave a dangling child.
  for (const NodeId id : hijos) t.nodes.emplace_back(id, nodo(NodeRole::ListItem));
  t.tree = a11y::Tree{};
  return t;
}

TEST(AtspiDiferencias, EachRemovalAndAdditionNamesAPlaceValidWhenItIsApplied) {
  // Applied in order to a client's copy {1001…1005} the way libatspi applies them (a dropped
  // object leaves its parent's list, a removal goes by the child, an addition first takes the
  // child out and then inserts it at its index), the events must give {1002, 1004, 1006, 1007}.
  const atspi::Instantanea a(lista({1001, 1002, 1003, 1004, 1005}));
  const atspi::Instantanea b(lista({1002, 1004, 1006, 1007}));
  std::vector<NodeId> copia = {1001, 1002, 1003, 1004, 1005};
  for (const auto& e : atspi::diferencias(&a, b)) {
    // std::get throws if the event carries anything but a reference, so this test also requires
    // that the change yields only events about a child.
    const NodeId hijo = std::get<Evento::Referencia>(e.any_data).id;
    if (e.tipo == Evento::Tipo::CacheRemove) {
      std::erase(copia, hijo);
      continue;
    }
    ASSERT_EQ(e.tipo, Evento::Tipo::ChildrenChanged);
    const auto k = static_cast<std::size_t>(e.detail1);
    const auto donde = std::ranges::find(copia, hijo);
    if (e.detail == "remove") {
      // A preceding CacheRemove has usually taken the child out already, so the index is compared
      // only when the child is still in the copy.
      if (donde != copia.end()) {
        EXPECT_EQ(static_cast<std::size_t>(donde - copia.begin()), k);
      }
      std::erase(copia, hijo);
    } else {
      std::erase(copia, hijo);
      // An index equal to the size appends. Anything larger would make the insert iterator
      // invalid, so the test stops first.
      ASSERT_LE(k, copia.size());
      copia.insert(copia.begin() + static_cast<std::ptrdiff_t>(k), hijo);
    }
  }
  // Dropping 1001, 1003 and 1005 leaves {1002, 1004}, so 1006 and 1007 have to end up at places 2
  // and 3.
  EXPECT_EQ(copia, (std::vector<NodeId>{1002, 1004, 1006, 1007}));
}

TEST(AtspiDiferencias, StateRoleAndParentChangesOfANodeKeptById) {
  const atspi::Instantanea a(arbol());
  auto t = arbol();
  t.nodes[4].second.toggled = true;                 // the button is pressed
  t.nodes[3].second.role = NodeRole::Alert;         // the status line became an alert
  t.nodes[2].second.children = {};                  // the button moved from the toolbar…
  t.nodes[1].second.children = {1001, 1002, 1003};  // …to the root
  const atspi::Instantanea b(std::move(t));
  // The status line's id now names an alert: clients drop the old object and meet a new one.
  const std::vector<Evento> esperado = {
      {Evento::Tipo::CacheRemove, 1002, "", 0, 0, Evento::Referencia{1002}},
      {Evento::Tipo::ChildrenChanged, 1000, "add", 1, 0, Evento::Referencia{1002}},
      {Evento::Tipo::ChildrenChanged, 1000, "add", 2, 0, Evento::Referencia{1003}},
      {Evento::Tipo::ChildrenChanged, 1001, "remove", 0, 0, Evento::Referencia{1003}},
      {Evento::Tipo::PropertyChange, 1003, "accessible-parent", 0, 0, Evento::Referencia{1000}},
      {Evento::Tipo::StateChanged, 1003, "pressed", 1, 0, std::int32_t{0}},
  };
  // The order fixed here is dropped objects, then child changes parent by parent, then the node's
  // own changes. 1002 is added again without a "remove", since its place in the list did not
  // change, and 1003 is added under 1000 before it is removed from 1001.
  EXPECT_EQ(atspi::diferencias(&a, b), esperado) << describir(atspi::diferencias(&a, b));
}

TEST(AtspiDiferencias, AFocusedNodeThatVanishedLosesNothing) {
  const atspi::Instantanea a(arbol("play", 1003));
  auto t = arbol("play", 1);
  // The button is the last node, so this removes it; the next line also takes it out of the
  // toolbar's list.
  t.nodes.pop_back();
  t.nodes[2].second.children.clear();
  const atspi::Instantanea b(std::move(t));
  const std::vector<Evento> esperado = {
      {Evento::Tipo::CacheRemove, 1003, "", 0, 0, Evento::Referencia{1003}},
      {Evento::Tipo::ChildrenChanged, 1001, "remove", 0, 0, Evento::Referencia{1003}},
  };
  // The focus went from 1003 to none, but no "focused" loss is expected, because its source would
  // be an object the client was just told to drop.
  EXPECT_EQ(atspi::diferencias(&a, b), esperado) << describir(atspi::diferencias(&a, b));
}

TEST(AtspiDiferencias, AnIdThatNowNamesAnotherKindOfObjectIsDroppedAndMetAgain) {
  // The button that had the focus became a plain label with the same name (no actions): no
  // property or focus events for the dropped object, the new one is announced by its parent.
  const atspi::Instantanea a(arbol("play", 1003));
  auto t = arbol("play", 1);
  // The clickable and focusable flags are cleared along with the role so that the node is a plain
  // label. Its name and its place under the toolbar stay the same, which leaves the change of kind
  // as the reason for the events.
  t.nodes[4].second.click = false;
  t.nodes[4].second.focus = false;
  t.nodes[4].second.role = NodeRole::Label;
  const atspi::Instantanea b(std::move(t));
  const std::vector<Evento> esperado = {
      {Evento::Tipo::CacheRemove, 1003, "", 0, 0, Evento::Referencia{1003}},
      {Evento::Tipo::ChildrenChanged, 1001, "add", 0, 0, Evento::Referencia{1003}},
  };
  // The drop comes before the addition under the same id; the other way round, a client would
  // discard the object it had just met.
  EXPECT_EQ(atspi::diferencias(&a, b), esperado) << describir(atspi::diferencias(&a, b));
  // Same role and actions: the same object, whatever its name.
  EXPECT_TRUE(atspi::mismo_objeto(*a.buscar(1003)->node, *atspi::Instantanea(arbol("stop")).buscar(1003)->node));
}

}  // namespace
