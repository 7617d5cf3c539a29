#pragma once
// One description per settings record: a table of its fields (key, member, how the member reads
// and writes), in declaration order. Decoding and encoding of every record come from that table
// through one implementation, so the records agree on every rule: keys matched byte for byte,
// object or positional array, null a type error, the first error stops the decode, objects
// written with their keys in byte order.
#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "doc_util.hpp"

namespace orvo_config::detail {

using Duplicates = base::json::Record::Duplicates;

// How each member type reads from and writes to JSON.
template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static Result<std::string> read(const Value& v, Duplicates) { return base::json::get_string(v); }
  static Value write(const std::string& s) { return Value(s); }
  static bool empty(const std::string& s) { return s.empty(); }
};
template <>
struct Codec<bool> {
  static Result<bool> read(const Value& v, Duplicates) { return base::json::get_bool(v); }
  static Value write(bool b) { return Value(b); }
};
template <>
struct Codec<std::uint64_t> {
  static Result<std::uint64_t> read(const Value& v, Duplicates) { return base::json::get_u64(v); }
  static Value write(std::uint64_t n) { return Value(n); }
};
template <>
struct Codec<std::uint32_t> {
  static Result<std::uint32_t> read(const Value& v, Duplicates) { return base::json::get_u32(v); }
  static Value write(std::uint32_t n) { return Value(static_cast<std::uint64_t>(n)); }
};
template <>
struct Codec<std::uint8_t> {
  static Result<std::uint8_t> read(const Value& v, Duplicates) { return base::json::get_u8(v); }
  static Value write(std::uint8_t n) { return Value(static_cast<std::uint64_t>(n)); }
};
template <>
struct Codec<std::map<std::string, bool>> {
  static Result<std::map<std::string, bool>> read(const Value& v, Duplicates) { return bool_map_from_json(v); }
  static Value write(const std::map<std::string, bool>& m) { return bool_map_to_json(m); }
  static bool empty(const std::map<std::string, bool>& m) { return m.empty(); }
};
template <>
struct Codec<std::map<std::string, std::string>> {
  static Result<std::map<std::string, std::string>> read(const Value& v, Duplicates) { return string_map_from_json(v); }
  static Value write(const std::map<std::string, std::string>& m) { return string_map_to_json(m); }
  static bool empty(const std::map<std::string, std::string>& m) { return m.empty(); }
};
// Null reads as unset; an unset value is never written.
template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> read(const Value& v, Duplicates d) {
    return base::json::get_nullable<T>(v, [&](const Value& x) { return Codec<T>::read(x, d); });
  }
  static Value write(const std::optional<T>& o) { return Codec<T>::write(*o); }
  static bool empty(const std::optional<T>& o) { return !o.has_value(); }
};
template <class T>
struct Codec<std::vector<T>> {
  static Result<std::vector<T>> read(const Value& v, Duplicates d) {
    return base::json::get_list<T>(v, [&](const Value& x) { return Codec<T>::read(x, d); });
  }
  static Value write(const std::vector<T>& list) {
    Value out = Value::array();
    for (const T& item : list) out.push(Codec<T>::write(item));
    return out;
  }
  static bool empty(const std::vector<T>& list) { return list.empty(); }
};
// A nested record, through its own table.
template <class T>
  requires requires(const T& t, const Value& v, Duplicates d) {
    { t.to_json() } -> std::same_as<Value>;
    T::from_json(v, d);
  }
struct Codec<T> {
  static Result<T> read(const Value& v, Duplicates d) { return T::from_json(v, d); }
  static Value write(const T& t) { return t.to_json(); }
};

template <class M>
struct MemberTraits;
template <class R, class T>
struct MemberTraits<T R::*> {
  using Record = R;
  using Type = T;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// Whether a field is written: always, or only when it holds something (an unset optional is
// never written).
enum class Write { Always, UnlessEmpty };

template <class R>
struct Field {
  std::string_view key;  // empty: the member's keys stand beside the record's own (flattened)
  std::optional<Error> (*read)(const Value& v, R& out, Duplicates duplicates);
  void (*write)(const R& in, Value& out, std::string_view key);
};

template <auto Member, Write W = Write::Always>
constexpr auto field(std::string_view key) {
  using R = typename MemberTraits<decltype(Member)>::Record;
  using T = typename MemberTraits<decltype(Member)>::Type;
  return Field<R>{
      key,
      [](const Value& v, R& out, Duplicates duplicates) -> std::optional<Error> {
        auto r = Codec<T>::read(v, duplicates);
        if (!r) return std::move(r.error());
        out.*Member = std::move(*r);
        return std::nullopt;
      },
      [](const R& in, Value& out, std::string_view name) {
        const T& value = in.*Member;
        if constexpr (W == Write::UnlessEmpty || kIsOptional<T>) {
          if (Codec<T>::empty(value)) return;
        }
        put(out, std::string(name), Codec<T>::write(value));
      }};
}

// A member record whose keys stand in the enclosing object beside the record's own keys: it reads
// from every member that is not one of the record's keys.
template <auto Member>
constexpr auto flattened() {
  using R = typename MemberTraits<decltype(Member)>::Record;
  using T = typename MemberTraits<decltype(Member)>::Type;
  return Field<R>{
      {},
      [](const Value& rest, R& out, Duplicates duplicates) -> std::optional<Error> {
        auto r = Codec<T>::read(rest, duplicates);
        if (!r) return std::move(r.error());
        out.*Member = std::move(*r);
        return std::nullopt;
      },
      [](const R& in, Value& out, std::string_view) {
        Value inner = Codec<T>::write(in.*Member);
        for (auto& [key, value] : inner.members()) put(out, key, std::move(value));
      }};
}

template <class R, std::size_t N>
struct FieldTable {
  std::string_view name;  // what the record is called in a type error: "struct VozSettings"
  std::array<Field<R>, N> fields;
  std::array<std::string_view, N> keys{};
  std::size_t named = 0;  // fields with a key of their own; flattened ones follow them
};

template <class R, class... F>
constexpr FieldTable<R, sizeof...(F)> table(std::string_view name, F... fields) {
  FieldTable<R, sizeof...(F)> t{name, {fields...}};
  for (const auto& f : t.fields) {
    if (!f.key.empty()) t.keys[t.named++] = f.key;
  }
  return t;
}

template <class R, std::size_t N>
Result<R> decode(const FieldTable<R, N>& t, const Value& v, Duplicates duplicates) {
  const bool flattens = t.named < N;
  // Flattened members need the object's other keys, so the positional form is no option.
  if (flattens && !v.is_object()) return std::unexpected(base::json::invalid_type(v, t.name));
  const std::span<const std::string_view> keys(t.keys.data(), t.named);
  auto record = base::json::Record::open(v, keys, t.name, duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  R out;
  for (std::size_t i = 0; i < t.named; ++i) {
    const Value* x = record->get(i);
    if (x == nullptr) continue;  // absent: the member keeps its default
    if (auto e = t.fields[i].read(*x, out, duplicates)) return std::unexpected(std::move(*e));
  }
  if (flattens) {
    Value rest = Value::object();
    for (const auto& member : v.members()) {
      if (std::find(keys.begin(), keys.end(), member.first) == keys.end()) rest.members().push_back(member);
    }
    for (std::size_t i = t.named; i < N; ++i) {
      if (auto e = t.fields[i].read(rest, out, duplicates)) return std::unexpected(std::move(*e));
    }
  }
  return out;
}

template <class R, std::size_t N>
Value encode(const FieldTable<R, N>& t, const R& record) {
  Value out = Value::object();
  for (const auto& f : t.fields) f.write(record, out, f.key);
  return out;
}

}  // namespace orvo_config::detail

// Defines a record's to_json, from_json and from_json_text from its field table.
#define ORVO_CONFIG_RECORD_JSON(R, table)                                                                \
  base::json::Value R::to_json() const { return ::orvo_config::detail::encode(table, *this); }          \
  base::json::Result<R> R::from_json(const base::json::Value& v, Duplicates duplicates) {               \
    return ::orvo_config::detail::decode(table, v, duplicates);                                          \
  }                                                                                                     \
  base::json::Result<R> R::from_json_text(std::string_view text) {                                      \
    return ::orvo_config::detail::from_text<R>(text);                                                    \
  }
