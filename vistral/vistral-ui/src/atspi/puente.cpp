// The AT-SPI bridge over sd-bus. One thread per window owns both D-Bus connections (the session
// bus, where org.a11y.Bus says whether a client listens and where the accessibility bus is; and
// the accessibility bus, where the objects live). The UI thread only hands over a built tree
// through an atomic slot and pokes an eventfd; everything a client asks is answered on the
// bridge's thread from the last tree it took, and a client's action reaches the UI thread as a
// user event.
#include "atspi/puente.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <thread>

#include "atspi/modelo.hpp"
#include "vistral_hal/aviso.hpp"

namespace vistral_ui::a11y::atspi {

namespace {

// Each node lives at this prefix plus "/" and its id, so node 42 is ".../accessible/42". ruta_de,
// id_de_ruta and the fallback registration all rely on the same prefix.
constexpr const char* kPrefijo = "/org/a11y/atspi/accessible";
constexpr const char* kRutaRaiz = "/org/a11y/atspi/accessible/root";
// D-Bus has no null object, so a reference to nothing still needs a valid path; append_ref sends
// this one.
constexpr const char* kRutaNula = "/org/a11y/atspi/null";
constexpr const char* kRutaCache = "/org/a11y/atspi/cache";
// Serves both as the destination of the Embed call and as the application's parent until the
// registry answers.
constexpr const char* kRegistro = "org.a11y.atspi.Registry";

constexpr const char* kIfAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kIfComponent = "org.a11y.atspi.Component";
constexpr const char* kIfAction = "org.a11y.atspi.Action";
constexpr const char* kIfValue = "org.a11y.atspi.Value";
constexpr const char* kIfApplication = "org.a11y.atspi.Application";

// Component coordinate types.
constexpr std::uint32_t kCoordScreen = 0;
// caja leaves bounds untouched for this type and for a number it does not know, since the tree is
// already in window coordinates.
constexpr std::uint32_t kCoordWindow = 1;
constexpr std::uint32_t kCoordParent = 2;
// Component layers.
constexpr std::uint32_t kLayerWidget = 3;
constexpr std::uint32_t kLayerWindow = 7;

// Unset and empty variables look the same to the callers, which test only for an empty string.
std::string env_o_vacio(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v != nullptr ? std::string(v) : std::string();
}

// What the two threads share.
struct Compartido {
  explicit Compartido(platform::Proxy p) : proxy(std::move(p)) {}
  // The descriptor stays open as long as the adapter, the bridge's thread or a queued wake-up
  // holds this object. It is still -1 when eventfd failed.
  ~Compartido() {
    if (evfd >= 0) ::close(evfd);
  }
  Compartido(const Compartido&) = delete;
  Compartido& operator=(const Compartido&) = delete;

  // Adds 1 to the eventfd's counter. Several calls before the bridge reads it add up and cause a
  // single wake-up.
  void despertar() const {
    const std::uint64_t uno = 1;
    // A full counter already means "wake up": never blocks (EFD_NONBLOCK), a failure is harmless.
    [[maybe_unused]] const auto n = ::write(evfd, &uno, sizeof uno);
  }
  // Callable from the bridge's thread. The result of the send is dropped, so an event that cannot
  // be delivered is lost without an error here.
  void enviar(BridgeEvent e) const { (void)proxy.send(UserEvent{UserEvent::Accessibility{std::move(e)}}); }

  // Where the window is on the screen, both coordinates in one word so that a reader never
  // pairs a new x with an old y. The UI thread writes it as the window moves; answers read it
  // when asked, so a moved window needs no new tree.
  void poner_origen(std::int32_t x, std::int32_t y) {
    // The casts through 32 unsigned bits keep a negative y out of the upper half: x = 1, y = -1
    // packs as 0x00000001FFFFFFFF. Widening y directly would fill the upper half with ones and
    // destroy x.
    origen.store(static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(y),
                 std::memory_order_relaxed);
  }
  std::pair<double, double> leer_origen() const {
    const std::uint64_t o = origen.load(std::memory_order_relaxed);
    // Undoes the packing: each half becomes signed again before it turns into a double, so
    // 0xFFFFFFFF reads as -1.
    return {static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(o >> 32))),
            static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(o)))};
  }

  // Written by the bridge's thread and read by the UI thread before it builds a tree, so no tree
  // is built while nobody listens.
  std::atomic<bool> activo{false};
  std::atomic<bool> parar{false};
  // A slot for one tree. The UI thread overwrites it and the bridge empties it, so trees never
  // queue up.
  std::atomic<std::shared_ptr<TreeUpdate>> pendiente;
  std::atomic<std::uint64_t> origen{0};
  // The bridge's poll waits on it beside the two connections; without it a new tree or a stop
  // request would go unnoticed until some bus traffic came.
  int evfd = -1;
  platform::Proxy proxy;
};

// Closes the connection as well as dropping the reference.
struct BusDeleter {
  void operator()(sd_bus* b) const { sd_bus_close_unref(b); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
// Letting go of a slot unregisters its match, pending call or vtable, so a slot must be kept for
// as long as its callback is wanted.
struct SlotDeleter {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotDeleter>;

// The bridge's thread and everything it owns.
class Puente {
 public:
  Puente(std::shared_ptr<Compartido> c, Entorno e) : c_(std::move(c)), entorno_(std::move(e)) {}
  Puente(const Puente&) = delete;
  Puente& operator=(const Puente&) = delete;

  // The thread's whole life: starts the connections, then on each pass serves both buses, embeds
  // the application once possible, takes a waiting tree and sleeps until something happens.
  // Everything the class owns is touched on this thread only, so its fields need no locks.
  void correr();

  // ---- what the handlers read ----
  const Instantanea& arbol() const { return *actual_; }
  // Read afresh for each answer, so screen coordinates follow a moved window without a new tree.
  std::pair<double, double> origen() const { return c_->leer_origen(); }
  const char* unico() const { return unico_.c_str(); }
  const std::string& nombre_app() const { return entorno_.nombre_aplicacion; }
  const std::pair<std::string, std::string>& padre_app() const { return padre_app_; }
  // Clients write and read it through the Application interface's Id property; the bridge itself
  // only stores it.
  std::int32_t id_app = 0;
  // Only queues the request. The handler replies before the UI thread has acted, so a true answer
  // means accepted, not done.
  void pedir(Action accion, NodeId id) const { c_->enviar(ActionRequested{accion, id, std::nullopt}); }

 private:
  void iniciar();
  bool procesar(sd_bus* bus);
  void tomar_publicacion();
  void emitir(const Evento& e);

  // Status of the accessibility bus (session bus side).
  static int al_recibir_estado(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int al_cambiar_estado(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int al_recibir_direccion(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int al_incrustar(sd_bus_message* m, void* userdata, sd_bus_error* error);
  void leer_estado(sd_bus_message* m);
  void aplicar_estado();
  void conectar(const std::string& direccion);
  void registrar_objetos();
  void incrustar();

  std::shared_ptr<Compartido> c_;
  Entorno entorno_;
  Bus sesion_;
  Bus a11y_;
  // Declared after the connections, so it is destroyed before them and the slots are released
  // first.
  std::vector<Slot> slots_;
  // Either flag alone is enough for aplicar_estado to publish.
  bool is_enabled_ = false;
  bool screen_reader_ = false;
  bool sin_estado_ = false;  // no session bus to ask: an accessibility bus given outright is listened on
  // Set while a GetAddress call is on its way, so further status changes do not ask again.
  bool pidiendo_direccion_ = false;
  // Set when Embed is about to be sent, not when it is answered, so each connection asks once even
  // if the registry refuses.
  bool incrustado_ = false;
  bool fin_ = false;
  // Our own name on the accessibility bus. References and events carry it, so no tree is taken
  // while it is empty.
  std::string unico_;
  std::pair<std::string, std::string> padre_app_{kRegistro, kRutaRaiz};
  // Starts as an empty snapshot rather than null, so arbol() can be read before any tree has come.
  std::shared_ptr<const Instantanea> actual_ = std::make_shared<Instantanea>();
};

// ---- object paths ----

std::string ruta_de(NodeId id) {
  // The application has the fixed "root" path instead of a number; id_de_ruta reverses both forms.
  if (id == kAplicacion) return kRutaRaiz;
  return std::string(kPrefijo) + "/" + std::to_string(id);
}

// Strict parse of a path from a client. "root" gives the application and ".../accessible/42" gives
// 42; the bare prefix, ".../42/x" and a number too large for NodeId give nothing.
std::optional<NodeId> id_de_ruta(std::string_view ruta) {
  if (ruta == kRutaRaiz) return kAplicacion;
  const std::string_view prefijo = kPrefijo;
  if (ruta.size() <= prefijo.size() + 1 || !ruta.starts_with(prefijo) || ruta[prefijo.size()] != '/')
    return std::nullopt;
  ruta.remove_prefix(prefijo.size() + 1);
  NodeId id = 0;
  const auto [ptr, ec] = std::from_chars(ruta.data(), ruta.data() + ruta.size(), id);
  // The parse must consume the whole rest of the path. 0 is refused because it is the
  // application's pseudo-id, which is reached only through "root".
  if (ec != std::errc{} || ptr != ruta.data() + ruta.size() || id == kAplicacion) return std::nullopt;
  return id;
}

// Each finder passes its userdata on as the object found, so every handler receives the Puente
// registered in registrar_objetos.
Puente& puente(void* userdata) { return *static_cast<Puente*>(userdata); }

// The node a call or property read is about; none for the application object.
const Instantanea::Entrada* entrada(const Puente& p, const char* ruta) {
  // Gives null for the application and for an unknown node alike, so handlers that treat them
  // differently check the application first. The entry belongs to the current snapshot and must
  // not be kept past the call.
  const auto id = id_de_ruta(ruta != nullptr ? ruta : "");
  if (!id || *id == kAplicacion) return nullptr;
  return p.arbol().buscar(*id);
}

// A path that does not parse also becomes the application. The handlers can afford this because
// encontrar_accessible turns such paths away before they run.
NodeId id_o_app(const char* ruta) { return id_de_ruta(ruta != nullptr ? ruta : "").value_or(kAplicacion); }

// A reference is our bus name plus a path. No id gives the null path, so the reply keeps its (so)
// signature either way.
int append_ref(sd_bus_message* m, const Puente& p, std::optional<NodeId> id) {
  if (!id) return sd_bus_message_append(m, "(so)", p.unico(), kRutaNula);
  return sd_bus_message_append(m, "(so)", p.unico(), ruta_de(*id).c_str());
}

// A method's reply: `fill(reply)` appends what it carries; the reply is sent and let go.
template <class F>
int responder(sd_bus_message* call, F&& fill) {
  sd_bus_message* reply = nullptr;
  // From here the reply has one reference of ours, released below on success and failure alike.
  // Sending takes its own.
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  r = fill(reply);
  // Null means the connection the message belongs to. If `fill` failed nothing is sent, and the
  // negative result goes back to sd-bus, which answers the caller with an error.
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// A reply of one array of `tipo`: `fill(reply)` appends its elements.
template <class F>
int responder_lista(sd_bus_message* call, const char* tipo, F&& fill) {
  return responder(call, [&](sd_bus_message* reply) {
    // The array is opened and closed even when `fill` adds nothing, which gives a valid empty
    // list. Each step runs only if the one before it worked.
    int r = sd_bus_message_open_container(reply, 'a', tipo);
    if (r >= 0) r = fill(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  });
}

// Replies with one reference.
int responder_ref(sd_bus_message* call, const Puente& p, std::optional<NodeId> id) {
  return responder(call, [&](sd_bus_message* reply) { return append_ref(reply, p, id); });
}

// Decides on the Value interface for both encontrar_value and GetInterfaces. It must match the
// test behind mismo_objeto, or a client would not be told that the interface came or went.
bool tiene_valor(const Node& n) { return n.role == NodeRole::Slider && n.value.has_value(); }

// ---- which objects carry which interface ----

int encontrar_accessible(sd_bus*, const char* ruta, const char*, void* userdata, void** found, sd_bus_error*) {
  // Asked by sd-bus for each path under the prefix: 0 means no such object and 1 means it exists.
  // The application always exists, a node only while the current tree holds it.
  const auto id = id_de_ruta(ruta);
  if (!id || (*id != kAplicacion && puente(userdata).arbol().buscar(*id) == nullptr)) return 0;
  *found = userdata;
  return 1;
}

int encontrar_component(sd_bus*, const char* ruta, const char*, void* userdata, void** found, sd_bus_error*) {
  // entrada is null for the application, so the application has no Component and no geometry.
  if (entrada(puente(userdata), ruta) == nullptr) return 0;
  *found = userdata;
  return 1;
}

int encontrar_action(sd_bus*, const char* ruta, const char*, void* userdata, void** found, sd_bus_error*) {
  const auto* e = entrada(puente(userdata), ruta);
  // Click or focus is enough, the same rule that m_get_interfaces applies and that acciones turns
  // into a list.
  if (e == nullptr || (!e->node->click && !e->node->focus)) return 0;
  *found = userdata;
  return 1;
}

int encontrar_value(sd_bus*, const char* ruta, const char*, void* userdata, void** found, sd_bus_error*) {
  // A node loses this interface as soon as a new tree brings it without a value.
  const auto* e = entrada(puente(userdata), ruta);
  if (e == nullptr || !tiene_valor(*e->node)) return 0;
  *found = userdata;
  return 1;
}

int encontrar_application(sd_bus*, const char* ruta, const char*, void* userdata, void** found, sd_bus_error*) {
  // Application exists on the root path alone.
  if (std::string_view(ruta) != kRutaRaiz) return 0;
  *found = userdata;
  return 1;
}

// ---- org.a11y.atspi.Accessible ----

int prop_name(sd_bus*, const char* ruta, const char*, const char*, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
  const Puente& p = puente(userdata);
  // The application is not a node, so its name comes from the environment data rather than the
  // tree. A node without a label answers an empty string.
  if (id_o_app(ruta) == kAplicacion) return sd_bus_message_append(reply, "s", p.nombre_app().c_str());
  const auto* e = entrada(p, ruta);
  return sd_bus_message_append(reply, "s", e != nullptr && e->node->label ? e->node->label->c_str() : "");
}

int prop_description(sd_bus*, const char* ruta, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
  const auto* e = entrada(puente(userdata), ruta);
  return sd_bus_message_append(reply, "s", e != nullptr && e->node->description ? e->node->description->c_str() : "");
}

int prop_parent(sd_bus*, const char* ruta, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
  const Puente& p = puente(userdata);
  // The application's parent lies outside this process: it is whatever the registry returned from
  // Embed, or the registry's root until then.
  if (id_o_app(ruta) == kAplicacion)
    return sd_bus_message_append(reply, "(so)", p.padre_app().first.c_str(), p.padre_app().second.c_str());
  const auto* e = entrada(p, ruta);
  // For the window node the parent is the application, which ruta_de turns into the root path.
  return append_ref(reply, p, e != nullptr ? std::optional<NodeId>(e->parent) : std::nullopt);
}

int prop_child_count(sd_bus*, const char* ruta, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
  const auto n = puente(userdata).arbol().cantidad_hijos(id_o_app(ruta));
  return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(n));
}

// Shared by properties for which there is nothing to tell: Locale, AccessibleId and the
// Application's Version.
int prop_vacia(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "");
}

int m_get_child_at_index(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::int32_t i = 0;
  const int r = sd_bus_message_read(m, "i", &i);
  if (r < 0) return r;
  const Puente& p = puente(userdata);
  const auto hijos = p.arbol().hijos(id_o_app(sd_bus_message_get_path(m)));
  // An index out of range is answered with the null reference, not with an error. The negative
  // test comes first because the cast would turn -1 into a huge number.
  if (i < 0 || static_cast<std::size_t>(i) >= hijos.size()) return responder_ref(m, p, std::nullopt);
  return responder_ref(m, p, hijos[static_cast<std::size_t>(i)]);
}

int m_get_children(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const Puente& p = puente(userdata);
  // Uses the same filtered list as GetChildAtIndex and ChildCount, so the three agree within one
  // tree.
  const auto hijos = p.arbol().hijos(id_o_app(sd_bus_message_get_path(m)));
  return responder_lista(m, "(so)", [&](sd_bus_message* reply) {
    int r = 0;
    for (std::size_t k = 0; r >= 0 && k < hijos.size(); ++k) r = append_ref(reply, p, hijos[k]);
    return r;
  });
}

int m_get_index_in_parent(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const auto* e = entrada(puente(userdata), sd_bus_message_get_path(m));
  // The application's place on the desktop is the registry's to say.
  return sd_bus_reply_method_return(m, "i", e != nullptr ? e->index : -1);
}

// No relations are published; clients get an empty array of the right type.
int m_get_relation_set(sd_bus_message* m, void*, sd_bus_error*) {
  return responder_lista(m, "(ua(so))", [](sd_bus_message*) { return 0; });
}

// Gives 0 for a node that is not there, which nombre_rol_atspi names "invalid".
std::uint32_t rol_de_ruta(const Puente& p, const char* ruta) {
  if (id_o_app(ruta) == kAplicacion) return rol::kApplication;
  const auto* e = entrada(p, ruta);
  return e != nullptr ? rol_atspi(e->node->role) : 0;
}

int m_get_role(sd_bus_message* m, void* userdata, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "u", rol_de_ruta(puente(userdata), sd_bus_message_get_path(m)));
}

int m_get_role_name(sd_bus_message* m, void* userdata, sd_bus_error*) {
  // Copied into a string because sd-bus needs a terminated C string and a string_view does not
  // promise one.
  const std::string nombre(nombre_rol_atspi(rol_de_ruta(puente(userdata), sd_bus_message_get_path(m))));
  return sd_bus_reply_method_return(m, "s", nombre.c_str());
}

int m_get_state(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const auto* e = entrada(puente(userdata), sd_bus_message_get_path(m));
  const Estados s = e != nullptr ? e->estados : 0;
  return responder(m, [&](sd_bus_message* reply) {
    // The low word goes first. Focused, number 12, is bit 12 of the first word; ReadOnly, number
    // 43, is bit 11 of the second.
    return sd_bus_message_append(reply, "au", 2, static_cast<std::uint32_t>(s & 0xFFFFFFFFu),
                                 static_cast<std::uint32_t>(s >> 32));
  });
}

int m_get_attributes(sd_bus_message* m, void*, sd_bus_error*) {
  return responder(m, [](sd_bus_message* reply) {
    // The number after the signature is the count of entries; key and value follow for each.
    return sd_bus_message_append(reply, "a{ss}", 1, "toolkit", "vistral");
  });
}

int m_get_application(sd_bus_message* m, void* userdata, sd_bus_error*) {
  return responder_ref(m, puente(userdata), kAplicacion);
}

int m_get_interfaces(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const Puente& p = puente(userdata);
  const char* ruta = sd_bus_message_get_path(m);
  // Must list exactly the interfaces the encontrar_ functions accept for this path. A client that
  // trusted a longer list would get errors, and with a shorter one it would never use what is
  // there.
  std::vector<const char*> ifs{kIfAccessible};
  if (id_o_app(ruta) == kAplicacion) {
    ifs.push_back(kIfApplication);
  } else if (const auto* e = entrada(p, ruta)) {
    ifs.push_back(kIfComponent);
    if (e->node->click || e->node->focus) ifs.push_back(kIfAction);
    if (tiene_valor(*e->node)) ifs.push_back(kIfValue);
  }
  return responder_lista(m, "s", [&](sd_bus_message* reply) {
    int r = 0;
    for (const char* i : ifs)
      if (r >= 0) r = sd_bus_message_append(reply, "s", i);
    return r;
  });
}

// sd-bus keeps a pointer to this table, so it has static storage. The localised role name uses the
// same handler as the plain one, as names are not translated.
const sd_bus_vtable kVtAccessible[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", prop_name, 0, 0),
    SD_BUS_PROPERTY("Description", "s", prop_description, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", prop_parent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", prop_child_count, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", prop_vacia, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", prop_vacia, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", m_get_child_at_index, 0),
    SD_BUS_METHOD("GetChildren", "", "a(so)", m_get_children, 0),
    SD_BUS_METHOD("GetIndexInParent", "", "i", m_get_index_in_parent, 0),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", m_get_relation_set, 0),
    SD_BUS_METHOD("GetRole", "", "u", m_get_role, 0),
    SD_BUS_METHOD("GetRoleName", "", "s", m_get_role_name, 0),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", m_get_role_name, 0),
    SD_BUS_METHOD("GetState", "", "au", m_get_state, 0),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", m_get_attributes, 0),
    SD_BUS_METHOD("GetApplication", "", "(so)", m_get_application, 0),
    SD_BUS_METHOD("GetInterfaces", "", "as", m_get_interfaces, 0),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Component ----

struct Caja {
  // Position and size as doubles; rounding waits until the reply. All zeros stands for a node
  // without bounds.
  double x = 0, y = 0, w = 0, h = 0;
};

// A node's box in the given coordinates.
Caja caja(const Puente& p, const Instantanea::Entrada& e, std::uint32_t coord) {
  if (!e.node->bounds) return {};
  const Bounds& b = *e.node->bounds;
  // Bounds hold two corners, a box holds a corner and a size: x0 = 10, x1 = 30 gives x = 10, w =
  // 20. Only x and y depend on the coordinate type.
  Caja c{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
  if (coord == kCoordScreen) {
    const auto [ox, oy] = p.origen();
    c.x += ox;
    c.y += oy;
  } else if (coord == kCoordParent) {
    // For the window node the parent is the application, which has no entry. Its position is then
    // given on the screen, as it is for a parent without bounds.
    const auto* padre = p.arbol().buscar(e.parent);
    if (padre != nullptr && padre->node->bounds) {
      c.x -= padre->node->bounds->x0;
      c.y -= padre->node->bounds->y0;
    } else {
      const auto [ox, oy] = p.origen();
      c.x += ox;
      c.y += oy;
    }
  }
  return c;
}

std::int32_t entero(double v) {
  // Converting a double outside the int32 range is undefined, so infinities and NaN become 0 and
  // the rest is clamped first. Halves round away from zero: 10.5 gives 11 and -10.5 gives -11.
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// A point in the given coordinates as a window point, relative to node `e`.
std::pair<double, double> a_ventana(const Puente& p, const Instantanea::Entrada& e, std::int32_t x, std::int32_t y,
                                    std::uint32_t coord) {
  // Takes the node's box in both systems and removes the difference. With a node at window x 100
  // and the window at screen x 500, screen point 620 becomes 620 - 600 + 100 = 120.
  const Caja c = caja(p, e, coord);
  const Caja w = caja(p, e, kCoordWindow);
  return {x - c.x + w.x, y - c.y + w.y};
}

int m_contains(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::int32_t x = 0, y = 0;
  std::uint32_t coord = 0;
  const int r = sd_bus_message_read(m, "iiu", &x, &y, &coord);
  if (r < 0) return r;
  const Puente& p = puente(userdata);
  const auto* e = entrada(p, sd_bus_message_get_path(m));
  // Without bounds there is nothing to test the point against, so the answer is false.
  if (e == nullptr || !e->node->bounds) return sd_bus_reply_method_return(m, "b", 0);
  const auto [wx, wy] = a_ventana(p, *e, x, y, coord);
  const Bounds& b = *e->node->bounds;
  // The same half-open test as the tree's hit search, so Contains and GetAccessibleAtPoint agree
  // on points at an edge.
  return sd_bus_reply_method_return(m, "b", wx >= b.x0 && wx < b.x1 && wy >= b.y0 && wy < b.y1 ? 1 : 0);
}

int m_get_accessible_at_point(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::int32_t x = 0, y = 0;
  std::uint32_t coord = 0;
  const int r = sd_bus_message_read(m, "iiu", &x, &y, &coord);
  if (r < 0) return r;
  const Puente& p = puente(userdata);
  const auto* e = entrada(p, sd_bus_message_get_path(m));
  if (e == nullptr) return responder_ref(m, p, std::nullopt);
  const auto [wx, wy] = a_ventana(p, *e, x, y, coord);
  // en_punto returns the starting node itself when no child holds the point, and nothing when the
  // point is outside; both end as the null reference here.
  auto hit = p.arbol().en_punto(e->id, wx, wy);
  if (hit == e->id) hit.reset();  // a descendant or nothing
  return responder_ref(m, p, hit);
}

int m_get_extents(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::uint32_t coord = 0;
  const int r = sd_bus_message_read(m, "u", &coord);
  if (r < 0) return r;
  const Puente& p = puente(userdata);
  const auto* e = entrada(p, sd_bus_message_get_path(m));
  const Caja c = e != nullptr ? caja(p, *e, coord) : Caja{};
  // Each of the four numbers is rounded on its own. A node that is missing or has no bounds
  // answers four zeros.
  return sd_bus_reply_method_return(m, "(iiii)", entero(c.x), entero(c.y), entero(c.w), entero(c.h));
}

int m_get_position(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::uint32_t coord = 0;
  const int r = sd_bus_message_read(m, "u", &coord);
  if (r < 0) return r;
  const Puente& p = puente(userdata);
  const auto* e = entrada(p, sd_bus_message_get_path(m));
  const Caja c = e != nullptr ? caja(p, *e, coord) : Caja{};
  return sd_bus_reply_method_return(m, "ii", entero(c.x), entero(c.y));
}

int m_get_size(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const Puente& p = puente(userdata);
  const auto* e = entrada(p, sd_bus_message_get_path(m));
  // A size is the same in every coordinate type, so window coordinates spare reading the origin.
  const Caja c = e != nullptr ? caja(p, *e, kCoordWindow) : Caja{};
  return sd_bus_reply_method_return(m, "ii", entero(c.w), entero(c.h));
}

int m_get_layer(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const auto* e = entrada(puente(userdata), sd_bus_message_get_path(m));
  const bool ventana = e != nullptr && e->node->role == NodeRole::Window;
  // Just the window node reports the window layer; the rest are widgets.
  return sd_bus_reply_method_return(m, "u", ventana ? kLayerWindow : kLayerWidget);
}

int m_get_mdi_z_order(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "n", std::int16_t{0});
}

int m_grab_focus(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const Puente& p = puente(userdata);
  const auto* e = entrada(p, sd_bus_message_get_path(m));
  // Refused for a node that cannot take the focus. Otherwise the UI thread moves it later, and
  // clients learn the outcome from the focus events of the next tree.
  if (e == nullptr || !e->node->focus) return sd_bus_reply_method_return(m, "b", 0);
  p.pedir(Action::Focus, e->id);
  return sd_bus_reply_method_return(m, "b", 1);
}

int m_get_alpha(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "d", 1.0); }

// Moving, resizing and scrolling are not the client's to do here.
int m_falso(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", 0); }

// The methods that would move, resize or scroll are registered and answer false, so a client gets
// a plain refusal rather than an unknown-method error.
const sd_bus_vtable kVtComponent[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", m_contains, 0),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", m_get_accessible_at_point, 0),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", m_get_extents, 0),
    SD_BUS_METHOD("GetPosition", "u", "ii", m_get_position, 0),
    SD_BUS_METHOD("GetSize", "", "ii", m_get_size, 0),
    SD_BUS_METHOD("GetLayer", "", "u", m_get_layer, 0),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", m_get_mdi_z_order, 0),
    SD_BUS_METHOD("GrabFocus", "", "b", m_grab_focus, 0),
    SD_BUS_METHOD("GetAlpha", "", "d", m_get_alpha, 0),
    SD_BUS_METHOD("SetExtents", "iiiiu", "b", m_falso, 0),
    SD_BUS_METHOD("SetPosition", "iiu", "b", m_falso, 0),
    SD_BUS_METHOD("SetSize", "ii", "b", m_falso, 0),
    SD_BUS_METHOD("ScrollTo", "u", "b", m_falso, 0),
    SD_BUS_METHOD("ScrollToPoint", "uii", "b", m_falso, 0),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Action ----

// The node's actions in order: "click" where it can be clicked, then "focus" where it can take
// the focus.
std::vector<std::pair<Action, const char*>> acciones(const Node& n) {
  // The position in this list is the index clients use in GetName and DoAction. A node that can
  // only take the focus has "focus" at 0; with a click as well, "focus" moves to 1.
  std::vector<std::pair<Action, const char*>> out;
  if (n.click) out.emplace_back(Action::Click, "click");
  if (n.focus) out.emplace_back(Action::Focus, "focus");
  return out;
}

int prop_n_actions(sd_bus*, const char* ruta, const char*, const char*, sd_bus_message* reply, void* userdata,
                   sd_bus_error*) {
  const auto* e = entrada(puente(userdata), ruta);
  return sd_bus_message_append(reply, "i", e != nullptr ? static_cast<std::int32_t>(acciones(*e->node).size()) : 0);
}

// The name of action `i` (empty when there is none).
const char* nombre_accion(sd_bus_message* m, const Puente& p, std::int32_t i) {
  const auto* e = entrada(p, sd_bus_message_get_path(m));
  if (e == nullptr) return "";
  const auto a = acciones(*e->node);
  // The names are string literals, so the pointer stays valid after the list is gone.
  return i >= 0 && static_cast<std::size_t>(i) < a.size() ? a[static_cast<std::size_t>(i)].second : "";
}

int m_action_name(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::int32_t i = 0;
  const int r = sd_bus_message_read(m, "i", &i);
  if (r < 0) return r;
  return sd_bus_reply_method_return(m, "s", nombre_accion(m, puente(userdata), i));
}

// Answers GetDescription and GetKeyBinding: neither exists for these actions, so any index gets an
// empty text.
int m_action_vacia(sd_bus_message* m, void*, sd_bus_error*) {
  std::int32_t i = 0;
  const int r = sd_bus_message_read(m, "i", &i);
  if (r < 0) return r;
  return sd_bus_reply_method_return(m, "s", "");
}

int m_get_actions(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const auto* e = entrada(puente(userdata), sd_bus_message_get_path(m));
  // Each entry is the name followed by two empty texts. A missing node gives an empty array.
  return responder_lista(m, "(sss)", [&](sd_bus_message* reply) {
    int r = 0;
    if (e != nullptr)
      for (const auto& [accion, nombre] : acciones(*e->node))
        if (r >= 0) r = sd_bus_message_append(reply, "(sss)", nombre, "", "");
    return r;
  });
}

int m_do_action(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::int32_t i = 0;
  const int r = sd_bus_message_read(m, "i", &i);
  if (r < 0) return r;
  const Puente& p = puente(userdata);
  const auto* e = entrada(p, sd_bus_message_get_path(m));
  if (e == nullptr) return sd_bus_reply_method_return(m, "b", 0);
  // Rebuilt from the current tree, so the index is judged against what the node offers now, not
  // what it offered when the client listed the actions.
  const auto a = acciones(*e->node);
  if (i < 0 || static_cast<std::size_t>(i) >= a.size()) return sd_bus_reply_method_return(m, "b", 0);
  p.pedir(a[static_cast<std::size_t>(i)].first, e->id);
  return sd_bus_reply_method_return(m, "b", 1);
}

const sd_bus_vtable kVtAction[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", prop_n_actions, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", m_action_vacia, 0),
    SD_BUS_METHOD("GetName", "i", "s", m_action_name, 0),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", m_action_name, 0),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", m_action_vacia, 0),
    SD_BUS_METHOD("GetActions", "", "a(sss)", m_get_actions, 0),
    SD_BUS_METHOD("DoAction", "i", "b", m_do_action, 0),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Value ----
// The node carries its value as text only: the number it starts with is the current value, and
// with no range known the minimum and maximum are that value too.

double valor(const Puente& p, const char* ruta) {
  // A missing node, a missing value and text that does not start with a number all read as 0.0,
  // because the property must carry some double.
  const auto* e = entrada(p, ruta);
  if (e == nullptr || !e->node->value) return 0.0;
  return valor_numerico(*e->node->value).value_or(0.0);
}

int prop_valor(sd_bus*, const char* ruta, const char*, const char*, sd_bus_message* reply, void* userdata,
               sd_bus_error*) {
  return sd_bus_message_append(reply, "d", valor(puente(userdata), ruta));
}

int prop_incremento(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // No step is known for a value that exists only as text.
  return sd_bus_message_append(reply, "d", 0.0);
}

int prop_texto_valor(sd_bus*, const char* ruta, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
  // Passes on the whole text, unit included, where CurrentValue gives just its number: "120 BPM"
  // beside 120.
  const auto* e = entrada(puente(userdata), ruta);
  return sd_bus_message_append(reply, "s", e != nullptr && e->node->value ? e->node->value->c_str() : "");
}

// CurrentValue has no setter, so clients can read a slider here but not move it. For "120 BPM"
// minimum, maximum and current are all 120.
const sd_bus_vtable kVtValue[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", prop_valor, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", prop_valor, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", prop_incremento, 0, 0),
    SD_BUS_PROPERTY("CurrentValue", "d", prop_valor, 0, 0),
    SD_BUS_PROPERTY("Text", "s", prop_texto_valor, 0, 0),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Application ----

int prop_toolkit(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "vistral");
}

int prop_atspi_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "2.1");
}

int prop_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
  return sd_bus_message_append(reply, "i", puente(userdata).id_app);
}

int set_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata, sd_bus_error*) {
  // Reads straight into the field; prop_id returns the same number afterwards. A failed read is
  // passed to sd-bus as the error.
  return sd_bus_message_read(value, "i", &puente(userdata).id_app);
}

int m_get_locale(sd_bus_message* m, void*, sd_bus_error*) {
  // The category has no influence on the answer, which is an empty locale.
  std::uint32_t categoria = 0;
  const int r = sd_bus_message_read(m, "u", &categoria);
  if (r < 0) return r;
  return sd_bus_reply_method_return(m, "s", "");
}

// No peer-to-peer connections: clients talk to the application over the accessibility bus.
int m_get_bus_address(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "s", ""); }

// Id is the one writable property the bridge offers.
const sd_bus_vtable kVtApplication[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", prop_toolkit, 0, 0),
    SD_BUS_PROPERTY("Version", "s", prop_vacia, 0, 0),
    SD_BUS_PROPERTY("AtspiVersion", "s", prop_atspi_version, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", prop_id, set_id, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", m_get_locale, 0),
    SD_BUS_METHOD("GetApplicationBusAddress", "", "s", m_get_bus_address, 0),
    SD_BUS_VTABLE_END,
};

// ---- org.a11y.atspi.Cache ----
// Clients ask for a bulk copy of the tree when they first meet the application. The tree changes
// under them by node ids that are positions, so none is handed out: clients ask per object and
// keep what they asked up to date through the events.

int m_get_items(sd_bus_message* m, void*, sd_bus_error*) {
  // The element type has to be spelled out in full although the array is empty, because the reply
  // must match the signature declared in kVtCache.
  return responder_lista(m, "((so)(so)(so)iiassusau)", [](sd_bus_message*) { return 0; });
}

// RemoveAccessible is declared so that introspection shows it; emitir sends it from this same
// path.
const sd_bus_vtable kVtCache[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", m_get_items, 0),
    SD_BUS_SIGNAL("RemoveAccessible", "(so)", 0),
    SD_BUS_VTABLE_END,
};

// ---- the thread ----

void Puente::correr() {
  // Linux limits a thread name to 15 characters; a longer one would be refused.
  pthread_setname_np(pthread_self(), "vistral-atspi");
  iniciar();
  // fin_ is set on this thread when no bus can ever serve; parar comes from the adapter's
  // destructor on the UI thread.
  while (!fin_ && !c_->parar.load(std::memory_order_acquire)) {
    if (sesion_ && !procesar(sesion_.get())) {
      // The session is gone: nobody can tell us a client listens any more.
      sesion_.reset();
      is_enabled_ = screen_reader_ = false;
      // With both flags cleared this turns publishing off. An accessibility bus that was given
      // outright never depended on the session, so it carries on.
      if (!sin_estado_) aplicar_estado();
      if (!a11y_) break;
    }
    if (a11y_ && !procesar(a11y_.get())) {
      a11y_.reset();
      slots_.clear();
      incrustado_ = false;
      // Back to an empty snapshot, so the first tree after this is announced whole, window and
      // focus included, instead of as a difference.
      actual_ = std::make_shared<Instantanea>();
      c_->activo.store(false, std::memory_order_release);
      if (!sesion_) break;
    }
    // Waits for the handshake to finish, since the bus assigns our name during it. It comes before
    // tomar_publicacion so that a tree held back for want of a name is taken in the same pass.
    if (a11y_ && !incrustado_ && sd_bus_is_ready(a11y_.get()) > 0) incrustar();
    tomar_publicacion();

    std::array<pollfd, 3> fds{};
    nfds_t n = 0;
    // The eventfd is always entry 0, which the check after poll depends on; the connections fill
    // the next places if they exist.
    fds[n++] = pollfd{c_->evfd, POLLIN, 0};
    std::uint64_t hasta = std::numeric_limits<std::uint64_t>::max();
    for (sd_bus* b : {sesion_.get(), a11y_.get()}) {
      if (b == nullptr) continue;
      const int ev = sd_bus_get_events(b);
      // The events wanted change with the connection's state, such as data waiting to be written,
      // so they are asked again on each pass.
      fds[n++] = pollfd{sd_bus_get_fd(b), static_cast<short>(ev > 0 ? ev : 0), 0};
      std::uint64_t t = 0;
      // sd-bus gives an absolute time in microseconds, and the earlier of the two connections
      // decides.
      if (sd_bus_get_timeout(b, &t) >= 0) hasta = std::min(hasta, t);
    }
    int espera = -1;
    if (hasta != std::numeric_limits<std::uint64_t>::max()) {
      // sd-bus deadlines are on the monotonic clock, so the present must be read from the same
      // one.
      timespec ahora{};
      clock_gettime(CLOCK_MONOTONIC, &ahora);
      const std::uint64_t ahora_us =
          static_cast<std::uint64_t>(ahora.tv_sec) * 1000000u + static_cast<std::uint64_t>(ahora.tv_nsec) / 1000u;
      // Rounds up to whole milliseconds: 1500 microseconds left wait 2 ms, as 1 ms would wake too
      // early and loop again. The cap of 60000 ms keeps the value within an int; a longer wait
      // simply starts over.
      espera = hasta <= ahora_us ? 0 : static_cast<int>(std::min<std::uint64_t>((hasta - ahora_us + 999) / 1000, 60000));
    }
    // A signal that interrupts the wait just leads to another pass. The revents then still hold
    // the zeros they were set to, so the eventfd is not read.
    if (::poll(fds.data(), n, espera) < 0 && errno != EINTR) break;
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint64_t cuenta = 0;
      // Reading resets the counter. Left unread, the descriptor would stay readable and poll would
      // return at once each time.
      [[maybe_unused]] const auto leidos = ::read(c_->evfd, &cuenta, sizeof cuenta);
    }
  }
  // Tells the UI thread to stop building trees before the connections go.
  c_->activo.store(false, std::memory_order_release);
  slots_.clear();
  a11y_.reset();
  sesion_.reset();
}

// Handles what the connection has; false when the connection is lost.
bool Puente::procesar(sd_bus* bus) {
  for (;;) {
    // Handles one step per call, so it is repeated until nothing is left. Messages already read
    // into sd-bus's own queue would not make poll wake up. The callbacks and handlers above run
    // inside this call.
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return false;
    if (r == 0) return true;
  }
}

void Puente::iniciar() {
  sd_bus* s = nullptr;
  // With neither an address nor a runtime directory this value stays and leads to the failure
  // branch below.
  int r = -ENOENT;
  if (!entorno_.session_bus_address.empty()) {
    r = sd_bus_new(&s);
    if (r >= 0) {
      // The owner takes the connection at once, so the failure branch can release it whichever
      // step went wrong; `s` is only borrowed from here on.
      sesion_.reset(s);
      r = sd_bus_set_address(s, entorno_.session_bus_address.c_str());
      if (r >= 0) r = sd_bus_set_bus_client(s, 1);
      if (r >= 0) r = sd_bus_start(s);
    }
  } else if (!entorno_.xdg_runtime_dir.empty()) {
    r = sd_bus_new(&s);
    if (r >= 0) {
      sesion_.reset(s);
      // The usual place of the user's bus when no address is set; puede_haber_bus looks for the
      // same file.
      const std::string direccion = "unix:path=" + entorno_.xdg_runtime_dir + "/bus";
      r = sd_bus_set_address(s, direccion.c_str());
      if (r >= 0) r = sd_bus_set_bus_client(s, 1);
      if (r >= 0) r = sd_bus_start(s);
    }
  }
  if (r >= 0) {
    sd_bus_slot* slot = nullptr;
    // The match is requested before the current status, so a change between the two is not missed.
    // Both are asynchronous and the thread goes straight on to its loop.
    r = sd_bus_match_signal_async(s, &slot, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", al_cambiar_estado, nullptr, this);
    if (r >= 0) slots_.emplace_back(slot);
    r = sd_bus_call_method_async(s, &slot, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
                                 al_recibir_estado, this, "s", "org.a11y.Status");
    if (r >= 0) slots_.emplace_back(slot);
  }
  if (r < 0) {
    sesion_.reset();
    if (entorno_.atspi_bus_address.empty()) {
      fin_ = true;  // no bus at all: this window stays unpublished
      return;
    }
    // With no status to ask for, the address given outright counts as a client listening, and
    // aplicar_estado connects to it.
    sin_estado_ = true;
    is_enabled_ = true;
    aplicar_estado();
  }
}

int Puente::al_recibir_estado(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Puente& p = puente(userdata);
  if (sd_bus_message_is_method_error(m, nullptr)) {
    // No accessibility bus on this session: listen on one given outright, else stay quiet.
    if (!p.entorno_.atspi_bus_address.empty()) {
      p.sin_estado_ = true;
      p.is_enabled_ = true;
      p.aplicar_estado();
    } else if (!p.a11y_) {
      // With neither a status nor an address to use, the loop ends and the thread with it.
      p.fin_ = true;
    }
    return 0;
  }
  // The reply to GetAll is the dictionary itself, so it can be read from the start.
  p.leer_estado(m);
  p.aplicar_estado();
  return 0;
}

int Puente::al_cambiar_estado(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Puente& p = puente(userdata);
  const char* interfaz = nullptr;
  // The signal starts with the interface whose properties changed. Reading it both filters out
  // other interfaces and moves on to the dictionary that leer_estado expects.
  if (sd_bus_message_read(m, "s", &interfaz) < 0 || interfaz == nullptr ||
      std::string_view(interfaz) != "org.a11y.Status")
    return 0;
  p.leer_estado(m);
  p.aplicar_estado();
  return 0;
}

// Reads an a{sv} of org.a11y.Status.
void Puente::leer_estado(sd_bus_message* m) {
  // Updates just the flags that are present: a change signal may carry ScreenReaderEnabled alone,
  // and IsEnabled then keeps its last value.
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* nombre = nullptr;
    if (sd_bus_message_read(m, "s", &nombre) < 0) return;
    int b = 0;
    const std::string_view n = nombre != nullptr ? nombre : "";
    // An entry with another name or another type is skipped whole, because each entry must be used
    // up before its container can be left.
    if ((n == "IsEnabled" || n == "ScreenReaderEnabled") && sd_bus_message_read(m, "v", "b", &b) >= 0) {
      (n == "IsEnabled" ? is_enabled_ : screen_reader_) = b != 0;
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return;
    }
    // Leaves the entry so that the next round can enter the following one.
    if (sd_bus_message_exit_container(m) < 0) return;
  }
  (void)sd_bus_message_exit_container(m);
}

void Puente::aplicar_estado() {
  const bool escucha = is_enabled_ || screen_reader_;
  if (!escucha) {
    // The exchange returns the old value, so the UI thread hears of a real change once and
    // repeated status messages stay silent.
    if (c_->activo.exchange(false)) {
      // Nothing is built while nobody listens; the objects answer from the last tree until a
      // client listens again and a fresh one comes.
      c_->enviar(Deactivated{});
    }
    return;
  }
  // Still connected from an earlier time: listening again needs no new connection, just a fresh
  // tree, which the UI thread is asked for.
  if (a11y_) {
    if (!c_->activo.exchange(true)) c_->enviar(InitialTreeRequested{});
    return;
  }
  // An address given outright wins over asking the session bus for one.
  if (!entorno_.atspi_bus_address.empty()) {
    conectar(entorno_.atspi_bus_address);
    return;
  }
  // One request at a time: a change signal that arrives while the address is awaited does not
  // start a second connection.
  if (pidiendo_direccion_ || !sesion_) return;
  sd_bus_slot* slot = nullptr;
  if (sd_bus_call_method_async(sesion_.get(), &slot, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                               al_recibir_direccion, this, "") >= 0) {
    slots_.emplace_back(slot);
    pidiendo_direccion_ = true;
  }
}

int Puente::al_recibir_direccion(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Puente& p = puente(userdata);
  // Cleared before the reply is examined, so that after a failure the next status change can ask
  // again.
  p.pidiendo_direccion_ = false;
  const char* direccion = nullptr;
  if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &direccion) < 0 ||
      direccion == nullptr || *direccion == '\0') {
    vistral_hal::aviso::escribir("vistral-ui · accessibility bus: no address from org.a11y.Bus");
    return 0;
  }
  p.conectar(direccion);
  return 0;
}

void Puente::conectar(const std::string& direccion) {
  sd_bus* b = nullptr;
  int r = sd_bus_new(&b);
  if (r < 0) return;
  // Takes ownership before the steps that can fail, so both ways out below release the connection.
  Bus bus(b);
  r = sd_bus_set_address(b, direccion.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(b, 1);
  // Only starts the handshake; correr finishes it through procesar and then embeds the
  // application.
  if (r >= 0) r = sd_bus_start(b);
  if (r < 0) {
    vistral_hal::aviso::escribir(std::string("vistral-ui · accessibility bus: cannot connect: ") + std::strerror(-r));
    return;
  }
  a11y_ = std::move(bus);
  // The objects are registered before the registry hears of us, so that its first questions find
  // them.
  registrar_objetos();
  // The UI thread is asked for a tree at once. If it arrives before our name does,
  // tomar_publicacion holds it.
  if (!c_->activo.exchange(true)) c_->enviar(InitialTreeRequested{});
}

void Puente::registrar_objetos() {
  sd_bus* b = a11y_.get();
  const auto anadir = [&](const char* interfaz, const sd_bus_vtable* vt, sd_bus_object_find_t find) {
    sd_bus_slot* slot = nullptr;
    // A fallback vtable serves every path below the prefix and lets `find` decide, so new trees
    // need no registration of their own. An interface that cannot be added is left out and the
    // others still work.
    if (sd_bus_add_fallback_vtable(b, &slot, kPrefijo, interfaz, vt, find, this) >= 0) slots_.emplace_back(slot);
  };
  anadir(kIfAccessible, kVtAccessible, encontrar_accessible);
  anadir(kIfComponent, kVtComponent, encontrar_component);
  anadir(kIfAction, kVtAction, encontrar_action);
  anadir(kIfValue, kVtValue, encontrar_value);
  anadir(kIfApplication, kVtApplication, encontrar_application);
  sd_bus_slot* slot = nullptr;
  // The cache is a single fixed object outside the prefix, so it is registered without a finder.
  if (sd_bus_add_object_vtable(b, &slot, kRutaCache, "org.a11y.atspi.Cache", kVtCache, this) >= 0)
    slots_.emplace_back(slot);
}

// Puts the application on the desktop: the registry embeds our root in its socket.
void Puente::incrustar() {
  const char* unico = nullptr;
  if (sd_bus_get_unique_name(a11y_.get(), &unico) < 0 || unico == nullptr) return;
  // Copied because the string belongs to the connection. From here on tomar_publicacion may take
  // trees.
  unico_ = unico;
  incrustado_ = true;
  sd_bus_slot* slot = nullptr;
  // Asynchronous, so the thread can answer the questions the registry asks us while it handles the
  // call.
  if (sd_bus_call_method_async(a11y_.get(), &slot, kRegistro, kRutaRaiz, "org.a11y.atspi.Socket", "Embed", al_incrustar,
                               this, "(so)", unico, kRutaRaiz) >= 0)
    slots_.emplace_back(slot);
}

int Puente::al_incrustar(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Puente& p = puente(userdata);
  if (sd_bus_message_is_method_error(m, nullptr)) {
    const sd_bus_error* e = sd_bus_message_get_error(m);
    vistral_hal::aviso::escribir(std::string("vistral-ui · accessibility registry refused the application: ") +
                                 (e != nullptr && e->message != nullptr ? e->message : "?"));
    // After a refusal padre_app_ keeps the registry's root, and the connection stays open.
    return 0;
  }
  const char* nombre = nullptr;
  const char* ruta = nullptr;
  // The reply names the object we were embedded in; from then on it is the application's Parent.
  if (sd_bus_message_read(m, "(so)", &nombre, &ruta) >= 0 && nombre != nullptr && ruta != nullptr)
    p.padre_app_ = {nombre, ruta};
  return 0;
}

void Puente::tomar_publicacion() {
  // Takes the tree and leaves the slot empty in one step, so a tree the UI thread stores meanwhile
  // is neither lost nor taken twice.
  auto pub = c_->pendiente.exchange(nullptr);
  if (!pub || !a11y_ || unico_.empty()) {
    // Kept until our name on the bus is known, unless a newer tree came meanwhile.
    std::shared_ptr<TreeUpdate> vacio;
    // Puts the tree back only if the slot is still empty; otherwise the newer one stays and this
    // one is dropped. Without a connection the tree is dropped too, since conectar asks for a new
    // one.
    if (pub && a11y_) c_->pendiente.compare_exchange_strong(vacio, std::move(pub));
    return;
  }
  // Moves the tree out of the slot's object. The snapshot owns it from here and is never changed
  // again.
  auto nueva = std::make_shared<const Instantanea>(std::move(*pub));
  // Against the last tree clients could have read (also across a pause while nobody listened);
  // the very first one brings the window and its focus.
  const auto eventos = diferencias(actual_->vacia() ? nullptr : actual_.get(), *nueva);
  // Answers after this point describe the new tree, so the events below never name an object
  // a client could not ask about.
  actual_ = std::move(nueva);
  // Kept in the order diferencias gave them, which clients depend on: removals before additions,
  // focus loss before gain.
  for (const Evento& e : eventos) emitir(e);
}

// Turns one event into one D-Bus signal. A message that cannot be built or sent is dropped, and
// the events after it still go out.
void Puente::emitir(const Evento& e) {
  if (e.tipo == Evento::Tipo::CacheRemove) {
    sd_bus_message* m = nullptr;
    // Sent from the cache's path, with the removed object in the body; the other events are sent
    // from the object's own path.
    if (sd_bus_message_new_signal(a11y_.get(), &m, kRutaCache, "org.a11y.atspi.Cache", "RemoveAccessible") < 0) return;
    if (sd_bus_message_append(m, "(so)", unico_.c_str(), ruta_de(e.source).c_str()) >= 0)
      (void)sd_bus_send(a11y_.get(), m, nullptr);
    sd_bus_message_unref(m);
    return;
  }
  const char* interfaz = "org.a11y.atspi.Event.Object";
  const char* miembro = "StateChanged";
  switch (e.tipo) {
    case Evento::Tipo::ChildrenChanged:
      miembro = "ChildrenChanged";
      break;
    case Evento::Tipo::PropertyChange:
      miembro = "PropertyChange";
      break;
    case Evento::Tipo::StateChanged:
      break;
    case Evento::Tipo::WindowActivate:
      interfaz = "org.a11y.atspi.Event.Window";
      miembro = "Activate";
      break;
    // Handled above; it stands here so that the switch names each kind of event.
    case Evento::Tipo::CacheRemove:
      return;
  }
  sd_bus_message* m = nullptr;
  const std::string ruta = ruta_de(e.source);
  int r = sd_bus_message_new_signal(a11y_.get(), &m, ruta.c_str(), interfaz, miembro);
  if (r < 0) return;
  // The common start of the signal: detail text and two numbers. For a child that is detail1 = its
  // position, for a state detail1 = 1 or 0.
  r = sd_bus_message_append(m, "sii", e.detail.c_str(), e.detail1, e.detail2);
  if (r >= 0) {
    // The fourth argument is a variant, so its inner type follows what the event holds: a number,
    // a text or a reference to an object of ours.
    if (const auto* i = std::get_if<std::int32_t>(&e.any_data)) {
      r = sd_bus_message_append(m, "v", "i", *i);
    } else if (const auto* s = std::get_if<std::string>(&e.any_data)) {
      r = sd_bus_message_append(m, "v", "s", s->c_str());
    } else {
      const auto& ref = std::get<Evento::Referencia>(e.any_data);
      r = sd_bus_message_append(m, "v", "(so)", unico_.c_str(), ruta_de(ref.id).c_str());
    }
  }
  // The signal ends with a dictionary of properties; the count 0 sends it empty.
  if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
  if (r >= 0) (void)sd_bus_send(a11y_.get(), m, nullptr);
  // Drops our reference whether or not it was sent; a message waiting to be written is kept alive
  // by sd-bus.
  sd_bus_message_unref(m);
}

// ---- the adapter on the UI thread ----

class AdaptadorAtspi final : public Adapter {
 public:
  AdaptadorAtspi(std::shared_ptr<Compartido> c, Entorno entorno) : c_(std::move(c)) {
    // Puente is created on the new thread and lives on its stack, so it is built, used and
    // destroyed by that thread alone. Both captures are moved into it, which is why the lambda is
    // mutable.
    hilo_ = std::jthread([c = c_, entorno = std::move(entorno)]() mutable {
      Puente p(std::move(c), std::move(entorno));
      p.correr();
    });
  }
  ~AdaptadorAtspi() override {
    // The flag comes before the wake-up, so that the bridge sees it when it wakes. Without the
    // wake-up a poll with no time limit could sleep on, and the join that follows would never
    // return.
    c_->parar.store(true, std::memory_order_release);
    c_->despertar();
  }
  AdaptadorAtspi(const AdaptadorAtspi&) = delete;
  AdaptadorAtspi& operator=(const AdaptadorAtspi&) = delete;

  std::optional<QueuedEvents> update_if_active(const std::function<TreeUpdate()>& build) override {
    // `build` runs on the calling thread, and only while a client listens; otherwise this costs
    // one atomic read.
    if (!c_->activo.load(std::memory_order_acquire)) return std::nullopt;
    // Finished before it is stored, so the bridge never sees a tree still being built.
    auto pub = std::make_shared<TreeUpdate>(build());
    // A tree the bridge has not taken yet is simply replaced: clients only ever need the latest.
    c_->pendiente.store(std::move(pub));
    // The bridge's thread computes and emits the events; raising them only wakes it.
    return QueuedEvents([c = c_] { c->despertar(); });
  }

  // Goes around the tree on purpose: no wake-up and no event, just a new origin for the next
  // answer.
  void window_origin(std::int32_t x, std::int32_t y) override { c_->poner_origen(x, y); }

 private:
  std::shared_ptr<Compartido> c_;
  std::jthread hilo_;  // declared last: joined before the shared state is let go
};

}  // namespace

// Copies the variables when called, so the bridge's thread works on its own strings and never
// reads the environment itself.
Entorno Entorno::del_proceso() {
  Entorno e;
  e.atspi_bus_address = env_o_vacio("AT_SPI_BUS_ADDRESS");
  e.session_bus_address = env_o_vacio("DBUS_SESSION_BUS_ADDRESS");
  e.xdg_runtime_dir = env_o_vacio("XDG_RUNTIME_DIR");
  e.nombre_aplicacion = program_invocation_short_name != nullptr ? program_invocation_short_name : "vistral";
  return e;
}

bool puede_haber_bus(const Entorno& e) {
  // An address is taken at its word and not tried here; a bus that does not answer shows up later
  // on the bridge's thread.
  if (!e.atspi_bus_address.empty() || !e.session_bus_address.empty()) return true;
  if (e.xdg_runtime_dir.empty()) return false;
  std::error_code ec;
  // The error_code form does not throw: a directory that cannot be looked into counts as no bus.
  return std::filesystem::exists(std::filesystem::path(e.xdg_runtime_dir) / "bus", ec);
}

std::unique_ptr<Adapter> crear_adaptador_atspi(platform::Proxy proxy, Entorno entorno) {
  auto c = std::make_shared<Compartido>(std::move(proxy));
  // Non-blocking so that neither a write nor a read can hold up a thread, and closed on exec so
  // that child processes do not inherit it.
  c->evfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Null means no adapter; no thread has been started at this point, so there is nothing to stop.
  if (c->evfd < 0) return nullptr;
  return std::make_unique<AdaptadorAtspi>(std::move(c), std::move(entorno));
}

std::unique_ptr<Adapter> adaptador_por_defecto(platform::Proxy proxy) {
  // A window nobody can see (SDL's off-screen drivers) is not offered to assistive tools.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::string_view(driver) == "dummy" || std::string_view(driver) == "offscreen")
    return nullptr;
  Entorno entorno = Entorno::del_proceso();
  // Checked first so that a system without any bus does not pay for a thread that would end at
  // once.
  if (!puede_haber_bus(entorno)) return nullptr;
  return crear_adaptador_atspi(std::move(proxy), std::move(entorno));
}

}  // namespace vistral_ui::a11y::atspi
