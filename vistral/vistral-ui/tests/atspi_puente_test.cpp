// The bridge's life on a private desktop: it builds trees only while the accessibility bus says a
// client listens, follows that switch both ways, and lets the window go at once whatever the
// buses are doing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "atspi/puente.hpp"
#include "vistral_ui_testing/atspi.hpp"
#include "vistral_ui_testing/harness.hpp"

namespace {

namespace a11y = vistral_ui::a11y;
namespace atspi = vistral_ui::a11y::atspi;
namespace vt = vistral_ui_testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Carpeta {
  fs::path ruta = fs::temp_directory_path() / ("vistral-puente-" + std::to_string(::getpid()));
  ~Carpeta() {
    std::error_code ec;
    fs::remove_all(ruta, ec);
  }
};

// Whether the adapter runs the builder now; counts the trees built.
bool construye(a11y::Adapter& a, int& construidos) {
  const auto ev = a.update_if_active([&] {
    ++construidos;
    a11y::TreeUpdate t;
    t.nodes.emplace_back(a11y::kWindowId, a11y::Node{});
    return t;
  });
  return ev.has_value();
}

// Polls until `cond` holds or the time is up.
bool hasta(const std::function<bool()>& cond, std::chrono::milliseconds limite) {
  const auto fin = Clock::now() + limite;
  while (Clock::now() < fin) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

TEST(AtspiPuente, BuildsOnlyWhileAClientListensAndLetsGoAtOnce) {
  const Carpeta tmp;
  auto escritorio = vt::EscritorioAccesible::start("", tmp.ruta / "run");
  ASSERT_TRUE(escritorio.has_value()) << escritorio.error();
  auto cliente = vt::ClienteAtspi::start(*escritorio);
  ASSERT_TRUE(cliente.has_value()) << cliente.error();
  // The launcher answers once it runs: from then on the status is what the client sets.
  ASSERT_TRUE(cliente->pedir("estado IsEnabled false").ok);

  vt::Harness h;
  atspi::Entorno entorno;
  entorno.session_bus_address = escritorio->address();
  entorno.nombre_aplicacion = "prueba";
  auto adaptador = atspi::crear_adaptador_atspi(h.loop().create_proxy(), entorno);
  ASSERT_NE(adaptador, nullptr);

  int construidos = 0;
  // Nobody listens: however long the window draws, no tree is built.
  EXPECT_FALSE(hasta([&] { return construye(*adaptador, construidos); }, 500ms));
  EXPECT_EQ(construidos, 0);

  // A screen reader starts (the launcher then says IsEnabled too), then both switches go off,
  // then a generic client listens.
  ASSERT_TRUE(cliente->pedir("estado ScreenReaderEnabled true").ok);
  EXPECT_TRUE(hasta([&] { return construye(*adaptador, construidos); }, 20s));
  EXPECT_GT(construidos, 0);
  ASSERT_TRUE(cliente->pedir("estado ScreenReaderEnabled false").ok);
  ASSERT_TRUE(cliente->pedir("estado IsEnabled false").ok);
  EXPECT_TRUE(hasta([&] { return !construye(*adaptador, construidos); }, 20s));
  const int parado = construidos;
  EXPECT_FALSE(construye(*adaptador, construidos));
  EXPECT_EQ(construidos, parado);
  ASSERT_TRUE(cliente->pedir("estado IsEnabled true").ok);
  EXPECT_TRUE(hasta([&] { return construye(*adaptador, construidos); }, 20s));

  // The window goes while the bridge is connected and registered: its thread ends promptly.
  const auto t0 = Clock::now();
  adaptador.reset();
  EXPECT_LT(Clock::now() - t0, 1s);
}

TEST(AtspiPuente, WithoutAnyBusTheBridgeStaysQuiet) {
  vt::Harness h;
  atspi::Entorno nada;
  EXPECT_FALSE(atspi::puede_haber_bus(nada));
  // A session bus address that leads nowhere: the bridge gives up on its own thread.
  atspi::Entorno roto;
  roto.session_bus_address = "unix:path=/nonexistent/vistral-bus";
  EXPECT_TRUE(atspi::puede_haber_bus(roto));
  auto adaptador = atspi::crear_adaptador_atspi(h.loop().create_proxy(), roto);
  ASSERT_NE(adaptador, nullptr);
  int construidos = 0;
  EXPECT_FALSE(hasta([&] { return construye(*adaptador, construidos); }, 300ms));
  const auto t0 = Clock::now();
  adaptador.reset();
  EXPECT_LT(Clock::now() - t0, 1s);
  EXPECT_EQ(construidos, 0);
}

TEST(AtspiPuente, TheDefaultAdapterLeavesOffScreenWindowsOut) {
  // The harness runs on SDL's dummy driver: whatever the environment, its window is not offered.
  vt::Harness h;
  EXPECT_EQ(atspi::adaptador_por_defecto(h.loop().create_proxy()), nullptr);
}

}  // namespace
