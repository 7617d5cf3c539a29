#include "melvo_proyecto/proyecto.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>

#include <base/fs.hpp>
#include <melvo_core/codec.hpp>

namespace melvo_proyecto {

// ---- the arena ---------------------------------------------------------------------------------
//
// Sealing a version stores a fresh encoding of the whole score, so a session writes megabytes of
// objects that are never freed before the project goes. Fresh small pages made the first touch of
// that memory cost more than encoding and hashing together; large chunks advised for huge pages
// take the same bytes with a small fraction of the page faults, and are returned whole (one of them
// may be kept for the next project).

namespace detail {

namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;
constexpr std::size_t kChunk = std::size_t{32} << 20;

struct Chunk {
  void* mapping = nullptr;
  std::size_t mapped = 0;
  std::uint8_t* data = nullptr;  // the first huge-page boundary inside the mapping
  std::size_t size = 0;
  std::size_t used = 0;
};

// One chunk of a closed project, kept for the next project the program opens: memory the process
// has touched once costs nothing to fill again, while fresh pages must first be faulted in and
// zeroed by the kernel, which costs as much as encoding and hashing what goes into them. Only a
// chunk of the default size is kept, so a closed project holds at most that much memory; the
// rest is returned at once, and the kept chunk when the program ends.
//
// Trivially destructible and constant-initialised, so an arena released during exit, after the
// kept chunk was returned, still finds the pool in a usable state.
struct Pool {
  std::mutex mutex;
  Chunk kept{};  // no mapping when empty
  bool closed = false;
};
static_assert(std::is_trivially_destructible_v<Pool>);
constinit Pool pool;

struct PoolCloser {
  PoolCloser() = default;
  PoolCloser(const PoolCloser&) = delete;
  PoolCloser& operator=(const PoolCloser&) = delete;
  ~PoolCloser() {
    const std::lock_guard lock(pool.mutex);
    if (pool.kept.mapping) ::munmap(pool.kept.mapping, pool.kept.mapped);
    pool.kept = Chunk{};
    pool.closed = true;
  }
};
PoolCloser pool_closer;

// The kept chunk, emptied, when it holds at least `size` bytes.
std::optional<Chunk> take_pooled(std::size_t size) {
  const std::lock_guard lock(pool.mutex);
  if (!pool.kept.mapping || pool.kept.size < size) return std::nullopt;
  Chunk c = std::exchange(pool.kept, Chunk{});
  c.used = 0;
  return c;
}

void release(const Chunk& c) {
  {
    const std::lock_guard lock(pool.mutex);
    if (!pool.closed && !pool.kept.mapping && c.size == kChunk) {
      pool.kept = c;
      return;
    }
  }
  ::munmap(c.mapping, c.mapped);
}

}  // namespace

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (const Chunk& c : chunks_) release(c);
  }

  // The unused end of the last chunk, for a codec writer to encode into; `more` gives it a larger
  // one when it fills. Nothing written there is kept until `keep_written`.
  std::span<std::uint8_t> free_room() {
    if (chunks_.empty()) return {};
    Chunk& c = chunks_.back();
    return {c.data + c.used, c.size - c.used};
  }

  // A writer's `more`: a fresh chunk holding a copy of the bytes written so far. The end of the
  // chunk left behind stays unused; its untouched pages never cost memory.
  static std::span<std::uint8_t> more(void* self, std::span<const std::uint8_t> written, std::size_t need) {
    auto& arena = *static_cast<Arena*>(self);
    // Doubling, so an object larger than a chunk is copied a bounded number of times.
    arena.grow(2 * (written.size() + need));
    Chunk& c = arena.chunks_.back();
    if (!written.empty()) std::memcpy(c.data, written.data(), written.size());
    return {c.data, c.size};
  }

  // Keeps the first n bytes of the free room, where a writer has just put them.
  std::span<const std::uint8_t> keep_written(std::size_t n) {
    if (n == 0) return {};
    Chunk& c = chunks_.back();
    std::uint8_t* at = c.data + c.used;
    c.used += n;
    return {at, n};
  }

 private:
  void grow(std::size_t at_least) {
    const std::size_t size = std::max(kChunk, (at_least + kHuge - 1) / kHuge * kHuge);
    chunks_.reserve(chunks_.size() + 1);  // so a chunk is never lost to a failed push_back
    if (auto pooled = take_pooled(size)) {
      chunks_.push_back(*pooled);
      return;
    }
    const std::size_t mapped = size + kHuge;  // room to start on a huge-page boundary
    void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(m);
    auto* data = reinterpret_cast<std::uint8_t*>((base + kHuge - 1) & ~(kHuge - 1));
    // A hint: refused on systems without transparent huge pages, which only costs speed.
    ::madvise(data, size, MADV_HUGEPAGE);
    chunks_.push_back(Chunk{m, mapped, data, size, 0});
  }

  std::vector<Chunk> chunks_;
};

}  // namespace detail

namespace {

detail::Arena& arena_of(Proyecto& p) {
  if (!p.arena) p.arena = std::make_shared<detail::Arena>();
  return *p.arena;
}

}  // namespace

using base::codec::Reader;
using base::codec::Writer;
using melvo_core::score::Score;

std::string ProyectoError::to_string() const {
  switch (kind_) {
    case Kind::Faltante: return "objeto faltante en el DAG";
    case Kind::Codificacion: return "codec: " + context_;
    case Kind::Io: return "io: " + base::error_text(io_);
  }
  return {};
}

// ---- encoding ---------------------------------------------------------------------------------

void encode(Writer& w, const Commit& c) {
  w.fixed(c.score);
  w.count(c.parents.size());
  for (const Hash& p : c.parents) w.fixed(p);
  w.text(c.author);
  w.u64(c.timestamp);
  w.text(c.message);
}

void encode(Writer& w, const AudioBlob& b) {
  w.u32(b.sample_rate);
  w.count(b.samples.size());
  for (float s : b.samples) w.f32(s);
}

namespace {

// The project file's fields, taken by reference so saving never copies the object store.
// `extra` holds blobs absent from `blobs`; both are written as one map in key order. `out` takes
// the bytes in order: a codec writer's vector, or the buffered file of a save.
template <class Out>
void encode_disco(Out& out, const std::string& nombre, const Objetos& objetos, const std::optional<Hash>& head,
                  const Bytes& trabajo, const Blobs& blobs, const Blobs& extra = {}) {
  // Small fields go through a codec writer into `piece`, flushed before each object's bytes,
  // which are handed over as they lie in the arena.
  Bytes piece;
  Writer w(piece);
  const auto flush = [&] {
    out.write(std::span<const std::uint8_t>(piece));
    piece.clear();
  };
  w.text(nombre);
  w.count(objetos.size());
  for (const auto& [key, bytes] : objetos) {
    w.fixed(key);
    w.count(bytes.size());
    flush();
    out.write(bytes);
  }
  w.option_tag(head.has_value());
  if (head) w.fixed(*head);
  w.bytes(trabajo);
  w.count(blobs.size() + extra.size());
  auto a = blobs.begin();
  auto b = extra.begin();
  while (a != blobs.end() || b != extra.end()) {
    const bool take_a = b == extra.end() || (a != blobs.end() && a->first < b->first);
    const auto& [key, blob] = take_a ? *a++ : *b++;
    w.text(key);
    encode(w, blob);
    flush();
  }
  flush();
}

// Appends to a codec writer, whatever it writes into.
struct WriterOut {
  Writer& w;
  void write(std::span<const std::uint8_t> b) { w.fixed(b); }
};

}  // namespace

void encode(Writer& w, const Disco& d) {
  WriterOut out{w};
  encode_disco(out, d.nombre, d.objetos, d.head, d.trabajo, d.blobs);
}

Bytes encode_commit(const Commit& c) {
  Bytes out;
  Writer w(out);
  encode(w, c);
  return out;
}

base::codec::Result<Commit> decode_commit(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  Commit c;
  auto score = r.array<32>();
  if (!score) return std::unexpected(score.error());
  c.score = *score;
  auto n = r.count(32);
  if (!n) return std::unexpected(n.error());
  c.parents.reserve(*n);
  for (std::size_t i = 0; i < *n; ++i) {
    auto p = r.array<32>();
    if (!p) return std::unexpected(p.error());
    c.parents.push_back(*p);
  }
  auto author = r.text();
  if (!author) return std::unexpected(author.error());
  c.author = std::move(*author);
  auto ts = r.u64();
  if (!ts) return std::unexpected(ts.error());
  c.timestamp = *ts;
  auto message = r.text();
  if (!message) return std::unexpected(message.error());
  c.message = std::move(*message);
  return c;
}

// ---- the store --------------------------------------------------------------------------------

Proyecto Proyecto::nuevo(std::string nombre, Score score) {
  Proyecto p;
  p.nombre = std::move(nombre);
  p.score = std::move(score);
  return p;
}

void Proyecto::set_score(Score s) { score = std::move(s); }

namespace {

// Encodes into the arena's free room, where the bytes stay only if `keep_written` is called next.
template <class Encode>
std::span<const std::uint8_t> encode_in_arena(detail::Arena& arena, Encode&& encode) {
  Writer w(arena.free_room(), &detail::Arena::more, &arena);
  encode(w);
  return w.written();
}

// Encodes straight into the arena and hashes the bytes while they are still in cache; they are
// kept in place when their digest is new to the store, and otherwise overwritten by the next
// object. So an object is written once and never copied.
template <class Encode, class Digest>
Hash store_encoded(Proyecto& p, Encode&& encode, Digest&& digest) {
  detail::Arena& arena = arena_of(p);
  const std::span<const std::uint8_t> bytes = encode_in_arena(arena, encode);
  const Hash key = digest(bytes);
  if (!p.objetos.contains(key)) p.objetos.emplace(key, arena.keep_written(bytes.size()));
  return key;
}

template <class Encode>
Hash store_encoded(Proyecto& p, Encode&& encode) {
  return store_encoded(p, encode, [](std::span<const std::uint8_t> bytes) { return base::blake3(bytes); });
}

// A score's digest through the project's hash tree. The tree holds the last score it hashed,
// whose bytes are stored under that digest (every hashed score is kept or already there), so the
// chunks the two share are not hashed again.
Hash score_digest(Proyecto& p, std::span<const std::uint8_t> bytes) {
  std::span<const std::uint8_t> last;
  if (const auto& d = p.arbol_score.last_digest()) {
    if (auto it = p.objetos.find(*d); it != p.objetos.end()) last = it->second;
  }
  return p.arbol_score.hash(bytes, last);
}

}  // namespace

Hash Proyecto::put_bytes(std::span<const std::uint8_t> bytes) {
  // Bytes that already lie somewhere are hashed there and copied only when new.
  const Hash key = base::blake3(bytes);
  if (!objetos.contains(key)) {
    detail::Arena& arena = arena_of(*this);
    encode_in_arena(arena, [&](Writer& w) { w.fixed(bytes); });
    objetos.emplace(key, arena.keep_written(bytes.size()));
  }
  return key;
}

std::optional<Hash> Proyecto::push(std::string_view author, std::string_view message, std::uint64_t timestamp) {
  absorber(score, blobs);
  const Hash sid = store_encoded(*this, [&](Writer& w) { melvo_core::codec::encode(w, score); },
                                 [&](std::span<const std::uint8_t> bytes) { return score_digest(*this, bytes); });
  if (head) {
    if (auto previous = commit(*head); previous && previous->score == sid) return std::nullopt;
  }
  Commit c;
  c.score = sid;
  if (head) c.parents.push_back(*head);
  c.author = std::string(author);
  c.timestamp = timestamp;
  c.message = std::string(message);
  const Hash cid = store_encoded(*this, [&](Writer& w) { encode(w, c); });
  head = cid;
  return cid;
}

std::optional<Commit> Proyecto::commit(const Hash& id) const {
  auto it = objetos.find(id);
  if (it == objetos.end()) return std::nullopt;
  auto c = decode_commit(it->second);
  if (!c) return std::nullopt;
  return std::move(*c);
}

std::optional<Score> Proyecto::score_de(const Commit& c) const {
  auto it = objetos.find(c.score);
  if (it == objetos.end()) return std::nullopt;
  auto s = melvo_core::codec::decode_score(std::span<const std::uint8_t>(it->second));
  if (!s) return std::nullopt;
  rehidratar_con(blobs, *s);
  return std::move(*s);
}

bool Proyecto::checkout(const Hash& id) {
  auto c = commit(id);
  if (!c) return false;
  auto s = score_de(*c);
  if (!s) return false;
  score = std::move(*s);
  if (head && *head != id && std::find(dejados.begin(), dejados.end(), *head) == dejados.end()) dejados.push_back(*head);
  head = id;
  return true;
}

namespace {

// Depth-first post-order from id with an explicit stack: `done(id, commit)` is called for each
// newly visited id after its parents, with the commit when it is stored and decodes. Each commit
// is decoded once, and the decoded one is handed on rather than decoded again by the caller.
template <class Done>
void walk(const Proyecto& p, const Hash& id, std::set<Hash>& visited, Done&& done) {
  struct Frame {
    Hash id;
    std::optional<Commit> commit;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](const Hash& h) {
    if (!visited.insert(h).second) return;
    stack.push_back(Frame{h, p.commit(h), 0});
  };
  enter(id);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.commit && top.next < top.commit->parents.size()) {
      const Hash parent = top.commit->parents[top.next++];
      enter(parent);  // may grow the stack; `top` is not used after this
      continue;
    }
    done(top.id, std::move(top.commit));
    stack.pop_back();
  }
}

// Appends the decodable versions of a walk from id as (id, commit) pairs.
void collect(const Proyecto& p, const Hash& id, std::set<Hash>& visited,
             std::vector<std::pair<Hash, Commit>>& out) {
  walk(p, id, visited, [&out](const Hash& h, std::optional<Commit>&& c) {
    if (c) out.emplace_back(h, std::move(*c));
  });
}

}  // namespace

void Proyecto::topo(const Hash& id, std::set<Hash>& visited, std::vector<Hash>& out) const {
  walk(*this, id, visited, [&out](const Hash& h, std::optional<Commit>&&) { out.push_back(h); });
}

std::vector<std::pair<Hash, Commit>> Proyecto::historia() const {
  std::vector<std::pair<Hash, Commit>> result;
  if (!head) return result;
  std::set<Hash> visited;
  collect(*this, *head, visited, result);
  return result;
}

std::vector<std::pair<Hash, Commit>> Proyecto::versiones() const {
  std::set<Hash> visited;
  std::vector<std::pair<Hash, Commit>> result;
  for (const Hash& left : dejados) collect(*this, left, visited, result);
  if (head) collect(*this, *head, visited, result);
  return result;
}

std::size_t Proyecto::num_versiones() const { return versiones().size(); }

void Proyecto::absorber(Score& s, Blobs& blobs) {
  for (auto& track : s.tracks) {
    if (!track.audio || track.audio->samples.empty()) continue;
    auto& clip = *track.audio;
    std::string h = clip.content_hash();
    if (!blobs.contains(h)) blobs.emplace(h, AudioBlob{clip.sample_rate, clip.samples.to_vector()});
    clip.hash = std::move(h);
  }
}

void Proyecto::rehidratar_con(const Blobs& blobs, Score& s) {
  for (auto& track : s.tracks) {
    if (!track.audio || !track.audio->samples.empty() || !track.audio->hash) continue;
    auto it = blobs.find(*track.audio->hash);
    if (it == blobs.end()) continue;
    track.audio->samples = melvo_core::audio_clip::Samples(it->second.samples);
    track.audio->sample_rate = it->second.sample_rate;
  }
}

std::expected<void, ProyectoError> Proyecto::guardar(const std::filesystem::path& path) const {
  // Works on a copy of the score; the samples the blob map lacks go to a side map instead of a
  // copy of the whole map, which gives the same file without duplicating every stored sample.
  Score copia = score;
  Blobs extra;
  for (auto& track : copia.tracks) {
    if (!track.audio || track.audio->samples.empty()) continue;
    auto& clip = *track.audio;
    std::string h = clip.content_hash();
    if (!blobs.contains(h) && !extra.contains(h)) extra.emplace(h, AudioBlob{clip.sample_rate, clip.samples.to_vector()});
    clip.hash = std::move(h);
  }
  const Bytes trabajo = melvo_core::codec::encode_score(copia);
  auto written = base::write_atomic_streamed(path, "melvoproj.tmp", [&](base::FileSink& sink) {
    encode_disco(sink, nombre, objetos, head, trabajo, blobs, extra);
  });
  if (!written) return std::unexpected(ProyectoError::io(written.error()));
  return {};
}

}  // namespace melvo_proyecto
