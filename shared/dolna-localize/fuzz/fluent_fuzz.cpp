// libFuzzer target: a Fluent catalogue (a user's override file is outside input) must parse into
// messages and errors without crashing, and every message and attribute that parsed must format,
// with and without arguments, without crashing or looping.
// Run: scripts/fuzz fluent_fuzz [seconds]
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../src/fluent.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fluent = dolna_localize::fluent;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fluent::Resource resource = fluent::parse(text);
  fluent::Bundle bundle("es-PE");
  std::vector<std::string> ids;
  for (const auto& m : resource.messages) ids.push_back(m.id);
  (void)bundle.add_resource(std::move(resource));
  const fluent::Args args = {{"n", "3"}, {"nombre", "Ana"}, {"x", "-1.5"}};
  std::vector<std::string> errors;
  for (const std::string& id : ids) {
    const fluent::Message* m = bundle.message(id);
    if (m == nullptr) continue;
    for (const fluent::Args* a : {static_cast<const fluent::Args*>(nullptr), &args}) {
      if (m->value) (void)bundle.format_pattern(*m->value, a, errors);
      for (const auto& attr : m->attributes) (void)bundle.format_pattern(attr.value, a, errors);
    }
    errors.clear();
  }
  return 0;
}
