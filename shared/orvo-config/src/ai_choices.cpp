// The named language-model connections of the assistant section: lookup, creation, renaming,
// promotion and the choice per role or application. Everything works on the section in memory;
// nothing here reports an error: a refusal leaves the section as it was.
#include <fmt/format.h>

#include <algorithm>

#include "base/unicode.hpp"
#include "orvo_config/ai.hpp"

namespace orvo_config {

namespace {

// Stands in for a blank principal_nombre, so the main connection can be found by name before
// anyone names it.
constexpr std::string_view kPrincipalLabel = "principal";

// The match is exact, with no trimming or case folding, and the first of several equal names wins.
std::vector<NamedLlm>::iterator first_named(std::vector<NamedLlm>& ias, std::string_view nombre) {
  return std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& e) { return e.nombre == nombre; });
}

std::vector<NamedLlm>::const_iterator first_named(const std::vector<NamedLlm>& ias, std::string_view nombre) {
  return std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& e) { return e.nombre == nombre; });
}

// Every choice pointing at `from` points at `to` instead (keys stay).
void repoint(std::map<std::string, std::string>& choices, std::string_view from, const std::string& to) {
  // Only values change, so no entry is added or lost while the map is walked.
  for (auto& [key, value] : choices) {
    if (value == from) value = to;
  }
}

void forget(std::map<std::string, std::string>& choices, std::string_view nombre) {
  // Dropping the pair sends that role or application back to the next fallback in resolve.
  std::erase_if(choices, [&](const auto& pair) { return pair.second == nombre; });
}

}  // namespace

// The label is computed on each call from the trimmed principal_nombre. The other methods compare
// names with this result, not with the raw member.
std::string AiConfig::principal_label() const {
  std::string_view label = base::trim(principal_nombre);
  if (label.empty()) return std::string(kPrincipalLabel);
  return std::string(label);
}

std::vector<std::string> AiConfig::nombres() const {
  std::vector<std::string> out;
  out.reserve(ias.size() + 1);
  // The principal comes first, ahead of the entries in list order.
  out.push_back(principal_label());
  for (const NamedLlm& entry : ias) out.push_back(entry.nombre);
  return out;
}

// The pointer leads into this section, so adding, removing or promoting a connection can leave it
// dangling or showing other settings.
const LlmSettings* AiConfig::por_nombre(std::string_view nombre) const {
  // The principal is tested first and hides a list entry of the same name.
  if (nombre == principal_label()) return &llm;
  auto it = first_named(ias, nombre);
  return it == ias.end() ? nullptr : &it->llm;
}

// Picks the lowest free number: with "IA" and "IA 3" present the result is "IA 2". The principal's
// label counts as taken too.
std::string AiConfig::nombre_ia_unico(std::string_view base) const {
  std::string stem(base::trim(base));
  if (stem.empty()) stem = "IA";
  const std::string label = principal_label();
  auto taken = [&](const std::string& name) { return name == label || first_named(ias, name) != ias.end(); };
  if (!taken(stem)) return stem;
  // At most ias.size() + 1 candidates can be taken, so this ends.
  for (std::size_t n = 2;; ++n) {
    std::string candidate = fmt::format("{} {}", stem, n);
    if (!taken(candidate)) return candidate;
  }
}

// The new connection has default settings, and the returned name is the handle for later edits.
std::string AiConfig::agregar_ia() {
  std::string nombre = nombre_ia_unico("IA");
  ias.push_back(NamedLlm{nombre, LlmSettings{}});
  return nombre;
}

// The principal can be copied as well: "principal" gives "principal copia", and a second copy
// becomes "principal copia 2".
std::optional<std::string> AiConfig::duplicar_ia(std::string_view nombre) {
  const LlmSettings* found = por_nombre(nombre);
  if (found == nullptr) return std::nullopt;
  LlmSettings copy = *found;  // taken before the list grows, which may move the entries
  std::string nuevo = nombre_ia_unico(fmt::format("{} copia", nombre));
  ias.push_back(NamedLlm{nuevo, std::move(copy)});
  return nuevo;
}

// The principal cannot be removed, because resolve needs it as the last resort.
bool AiConfig::eliminar_ia(std::string_view nombre) {
  if (nombre == principal_label()) return false;
  auto it = first_named(ias, nombre);
  if (it == ias.end()) return false;
  // Copied before the erase, which destroys the entry's own string; both choice maps still need
  // the name.
  const std::string removed = it->nombre;
  ias.erase(it);
  forget(por_rol, removed);
  forget(por_app, removed);
  return true;
}

// Trims the new name but matches the current one exactly. The checks come before any change, so a
// refusal leaves names and choices untouched.
bool AiConfig::renombrar_ia(std::string_view actual, std::string_view nuevo) {
  const std::string nombre(base::trim(nuevo));
  if (nombre.empty()) return false;
  const std::string label = principal_label();
  // A connection may keep its own name; only a clash with another one is refused.
  if (nombre != actual && (nombre == label || first_named(ias, nombre) != ias.end())) return false;
  if (actual == label) {
    principal_nombre = nombre;
  } else {
    auto it = first_named(ias, actual);
    if (it == ias.end()) return false;
    it->nombre = nombre;
  }
  // Choices refer to connections by name, so without this step resolve would no longer find the
  // renamed entry and would fall back to the principal.
  repoint(por_rol, actual, nombre);
  repoint(por_app, actual, nombre);
  return true;
}

// The value is stored as given, without trimming. Field names must match exactly, and one outside
// the four tested, such as "alcance", returns false.
bool AiConfig::set_ia_campo(std::string_view nombre, std::string_view campo, std::string valor) {
  LlmSettings* target = nullptr;
  if (nombre == principal_label()) {
    target = &llm;
  } else if (auto it = first_named(ias, nombre); it != ias.end()) {
    target = &it->llm;
  }
  if (target == nullptr) return false;
  if (campo == "backend") {
    target->backend = std::move(valor);
  } else if (campo == "model") {
    target->model = std::move(valor);
  } else if (campo == "api_key") {
    target->api_key = std::move(valor);
  } else if (campo == "endpoint") {
    target->endpoint = std::move(valor);
  } else {
    return false;
  }
  return true;
}

// Swaps places with the principal. With label "principal" and entries A, B, C, promoting B leaves
// A, principal, C in the list. Choices by name stay valid since both names survive, but blank or
// absent ones now reach B's settings.
bool AiConfig::hacer_principal(std::string_view nombre) {
  const std::string label = principal_label();
  if (nombre == label) return false;
  auto it = first_named(ias, nombre);
  if (it == ias.end()) return false;
  // Kept as an offset because the erase invalidates the iterator.
  const auto position = it - ias.begin();
  NamedLlm promoted = std::move(*it);
  ias.erase(it);
  LlmSettings former = std::move(llm);
  llm = std::move(promoted.llm);
  principal_nombre = std::move(promoted.nombre);
  ias.insert(ias.begin() + position, NamedLlm{label, std::move(former)});
  return true;
}

// An application's choice beats the role's, and the principal answers when neither exists. The
// reference points into this section.
const LlmSettings& AiConfig::resolve(const std::optional<std::string>& rol,
                                     const std::optional<std::string>& app) const {
  const std::string* chosen = nullptr;
  if (app) {
    if (auto it = por_app.find(*app); it != por_app.end()) chosen = &it->second;
  }
  if (chosen == nullptr && rol) {
    if (auto it = por_rol.find(*rol); it != por_rol.end()) chosen = &it->second;
  }
  if (chosen == nullptr) return llm;
  // A blank choice means the principal: an application set to "" does not fall through to its
  // role.
  if (*chosen == principal_label() || base::trim(*chosen).empty()) return llm;
  auto it = first_named(ias, *chosen);
  // A name that matches no entry also yields the principal, so a stale choice still resolves.
  return it == ias.end() ? llm : it->llm;
}

}  // namespace orvo_config
