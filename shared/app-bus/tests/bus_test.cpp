/*
 * Checks what the bus promises its subscribers: each gets its own copy of what is published after
 * it joined, in one common order, and learns when the bus is gone. The first tests stay on one
 * thread and poll with try_recv. The later ones publish, or drop the bus, on another thread while
 * a receiver blocks. Threads that publish hold a copy of the Bus, and events sent through the copy
 * reach the receivers of the original.
 */
#include "app_bus/bus.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app_bus::AppClosed;
using app_bus::AppFocused;
using app_bus::Bus;
using app_bus::BusEvent;
using app_bus::MenuCommand;
using app_bus::MenuPublished;
using app_bus::RecvError;

TEST(AppBusChannel, CountsConnectedSubscribers) {
  Bus bus;
  // With no subscriber the event is lost, not stored: "a" never turns up in the checks below.
  EXPECT_EQ(bus.publish(AppFocused{"a"}), 0u);
  auto r1 = bus.subscribe();
  std::optional<app_bus::Receiver> r2 = bus.subscribe();
  auto r3 = bus.subscribe();
  EXPECT_EQ(bus.publish(AppFocused{"b"}), 3u);
  // Destroying the receiver is what unsubscribes it, so the count falls from 3 to 2.
  r2.reset();
  EXPECT_EQ(bus.publish(AppClosed{"c"}), 2u);
  EXPECT_EQ(bus.publish(AppClosed{"d"}), 2u);
  // The survivors kept their order and every event published after they subscribed.
  for (auto* r : {&r1, &r3}) {
    EXPECT_EQ(r->try_recv(), BusEvent(AppFocused{"b"}));
    EXPECT_EQ(r->try_recv(), BusEvent(AppClosed{"c"}));
    EXPECT_EQ(r->try_recv(), BusEvent(AppClosed{"d"}));
    EXPECT_EQ(r->try_recv(), std::unexpected(RecvError::Empty));
  }
}

TEST(AppBusChannel, LateSubscriberSeesOnlyLaterEvents) {
  Bus bus;
  auto early = bus.subscribe();
  bus.publish(MenuCommand{"app", "file.save"});
  auto late = bus.subscribe();
  bus.publish(AppClosed{"app"});
  EXPECT_EQ(early.try_recv(), BusEvent(MenuCommand{"app", "file.save"}));
  EXPECT_EQ(late.try_recv(), BusEvent(AppClosed{"app"}));
  EXPECT_EQ(late.try_recv(), std::unexpected(RecvError::Empty));
}

TEST(AppBusChannel, EachSubscriberGetsItsOwnMenu) {
  Bus bus;
  auto r1 = bus.subscribe();
  auto r2 = bus.subscribe();
  const auto menu = app_bus::AppMenu{}.menu(app_bus::Menu{"Archivo"}.item(app_bus::MenuItem::make("Guardar", "file.save")));
  bus.publish(MenuPublished{"notas", menu});
  auto e1 = r1.try_recv();
  auto e2 = r2.try_recv();
  ASSERT_TRUE(e1 && e2);
  auto& m1 = std::get<MenuPublished>(*e1).menu;
  const auto& m2 = std::get<MenuPublished>(*e2).menu;
  EXPECT_EQ(m1, menu);
  m1.menus[0].items[0].label = "cambiado";
  m1.menus.push_back(app_bus::Menu{"Otro"});
  EXPECT_EQ(m2, menu);
  EXPECT_NE(m1.menus[0].items[0].label.data(), m2.menus[0].items[0].label.data());
}

TEST(AppBusChannel, ReceivingEnds) {
  Bus bus;
  auto r = bus.subscribe();
  // Timeout, not Disconnected, because the bus is still alive.
  EXPECT_EQ(r.recv_for(20ms), std::unexpected(RecvError::Timeout));
  std::jthread later([bus] {
    std::this_thread::sleep_for(30ms);
    bus.publish(AppFocused{"x"});
  });
  EXPECT_EQ(r.recv(), BusEvent(AppFocused{"x"}));
  later.join();
  bus.publish(AppFocused{"y"});
  EXPECT_EQ(r.recv_for(1s), BusEvent(AppFocused{"y"}));
}

TEST(AppBusChannel, DroppingTheBusEndsWaits) {
  std::optional<Bus> bus(std::in_place);
  auto r = bus->subscribe();
  bus->publish(AppClosed{"last"});
  // Captured by reference so that reset destroys the test's own bus, the only one here.
  std::jthread dropper([&] {
    std::this_thread::sleep_for(30ms);
    bus.reset();
  });
  // The event was queued before the bus went, so it is still delivered ahead of Disconnected.
  EXPECT_EQ(r.recv(), BusEvent(AppClosed{"last"}));
  // Blocks until the bus goes, then says so instead of waiting forever.
  EXPECT_EQ(r.recv(), std::unexpected(RecvError::Disconnected));
  EXPECT_EQ(r.try_recv(), std::unexpected(RecvError::Disconnected));
  EXPECT_EQ(r.recv_for(10ms), std::unexpected(RecvError::Disconnected));
}

TEST(AppBusChannel, ConcurrentPublishersGiveOneOrder) {
  Bus bus;
  constexpr int kSubscribers = 3;
  constexpr int kEach = 10000;
  std::vector<app_bus::Receiver> receivers;
  // All subscribe before a publisher starts, so each one is due all 20000 events.
  for (int i = 0; i < kSubscribers; ++i) receivers.push_back(bus.subscribe());
  // Each reader appends to its own inner vector, so no lock is needed.
  std::vector<std::vector<std::string>> seen(kSubscribers);
  {
    // Each subscriber reads on its own thread while the events arrive.
    std::vector<std::jthread> readers;
    for (int i = 0; i < kSubscribers; ++i) {
      readers.emplace_back([&, i] {
        for (int n = 0; n < 2 * kEach; ++n) {
          auto e = receivers[i].recv_for(30s);
          // Giving up after 30 seconds leaves the list short, and a size or equality check below
          // fails instead of the test hanging.
          if (!e) return;
          seen[i].push_back(std::get<AppFocused>(*e).app);
        }
      });
    }
    // Declared after the readers, so at the end of the block the publishers are joined first, then
    // the readers. Only then is `seen` read.
    std::vector<std::jthread> publishers;
    for (const char* name : {"a", "b"}) {
      publishers.emplace_back([bus, name] {
        for (int n = 0; n < kEach; ++n) bus.publish(AppFocused{name + std::to_string(n)});
      });
    }
  }
  ASSERT_EQ(seen[0].size(), 2u * kEach);
  for (int i = 1; i < kSubscribers; ++i) EXPECT_EQ(seen[i], seen[0]);
  // Each publisher's own events keep their order.
  int next_a = 0;
  int next_b = 0;
  for (const auto& s : seen[0]) {
    // The first letter names the publisher and the rest is its counter: "a17" must arrive when
    // next_a is 17. Events of "b" may fall in between.
    int& next = s[0] == 'a' ? next_a : next_b;
    ASSERT_EQ(s.substr(1), std::to_string(next));
    ++next;
  }
  EXPECT_EQ(next_a, kEach);
  EXPECT_EQ(next_b, kEach);
}

}  // namespace
