#pragma once
// A project: a name, the working score, and a history of sealed versions in a content-addressed
// object store, with the audio samples of the score's clips.
//
// Encoded scores and version records are stored under the BLAKE3-256 digest of their compact
// encoding, so equal content is stored once and a version's id is the digest of its record.
// Nothing is ever removed from the store during a run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <base/blake3.hpp>
#include <base/codec.hpp>
#include <melvo_core/score.hpp>

namespace melvo_proyecto {

using Hash = base::Digest;  // 32 bytes; maps order them by unsigned byte comparison
using Bytes = std::vector<std::uint8_t>;

// One sealed version. Its id is the digest of its encoding.
struct Commit {
  Hash score{};               // digest of the version's encoded score
  std::vector<Hash> parents;  // empty for the first version
  std::string author;
  std::uint64_t timestamp = 0;
  std::string message;
  bool operator==(const Commit&) const = default;
};

// The stored samples of one clip.
struct AudioBlob {
  std::uint32_t sample_rate = 0;
  std::vector<float> samples;  // mono
  bool operator==(const AudioBlob&) const = default;
};

// A stored object: a view of its bytes in the project's arena. Stored bytes never move and are
// never freed one by one; the arena goes away whole with the last project sharing it.
using Objeto = std::span<const std::uint8_t>;
using Objetos = std::map<Hash, Objeto>;
using Blobs = std::map<std::string, AudioBlob>;  // key: a clip's digest in lowercase hex

namespace detail {
class Arena;
}

// The project file: this one record with nothing before or after it.
struct Disco {
  std::string nombre;
  Objetos objetos;
  std::optional<Hash> head;
  Bytes trabajo;  // the encoded working score, kept as a length-prefixed byte list
  Blobs blobs;
};

class ProyectoError {
 public:
  enum class Kind { Faltante, Codificacion, Io };

  static ProyectoError faltante() { return ProyectoError(Kind::Faltante, {}, {}); }
  // context: "trabajo", "disco" or "deserializar"
  static ProyectoError codificacion(std::string context) { return ProyectoError(Kind::Codificacion, std::move(context), {}); }
  static ProyectoError io(std::error_code ec) { return ProyectoError(Kind::Io, {}, ec); }

  Kind kind() const { return kind_; }
  const std::string& context() const { return context_; }
  std::error_code io_error() const { return io_; }
  // "objeto faltante en el DAG", "codec: trabajo", "io: No such file or directory (os error 2)"
  std::string to_string() const;

 private:
  ProyectoError(Kind k, std::string context, std::error_code ec) : kind_(k), context_(std::move(context)), io_(ec) {}
  Kind kind_;
  std::string context_;
  std::error_code io_;
};

// ---- compact encoding of the store's own records ----
void encode(base::codec::Writer& w, const Commit& c);
void encode(base::codec::Writer& w, const AudioBlob& b);
void encode(base::codec::Writer& w, const Disco& d);
Bytes encode_commit(const Commit& c);
// The commit at the front of the bytes; trailing bytes are ignored.
base::codec::Result<Commit> decode_commit(std::span<const std::uint8_t> bytes);

struct Proyecto {
  std::string nombre;
  melvo_core::score::Score score;  // the working score
  Objetos objetos;                 // encoded scores and commits, by digest, viewed in `arena`
  Blobs blobs;
  std::optional<Hash> head;        // the current version; absent before the first one
  // Holds the bytes of `objetos`: large chunks advised for huge pages, filled in order. Copies of
  // a project share it, so their views stay valid as long as any of them lives.
  std::shared_ptr<detail::Arena> arena;
  // Heads left by `checkout`, in the order they were left, each once. Memory only (the project
  // file keeps only the head), so the versions after a restored one stay listed for this run.
  std::vector<Hash> dejados;
  // The hash tree of the score last sealed or compared, so that sealing a score that differs in a
  // few places hashes only the changed kilobytes. Memory only; digests are those of blake3.
  base::Blake3Tree arbol_score;

  static Proyecto nuevo(std::string nombre, melvo_core::score::Score score);

  // Replaces the working score; nothing is stored and the head stays.
  void set_score(melvo_core::score::Score s);

  // Stores the bytes under their digest unless that key is present already (then the stored
  // bytes stay) and returns the digest.
  Hash put_bytes(std::span<const std::uint8_t> bytes);

  // Seals the working score as a new version whose parent is the head. Nothing (no commit, the
  // head unchanged) when the encoded score is the head version's. The working score's clips get
  // their digests set and their samples copied into `blobs` in any case.
  std::optional<Hash> push(std::string_view author, std::string_view message, std::uint64_t timestamp);

  // The commit stored under the id; nothing when missing or not decodable.
  std::optional<Commit> commit(const Hash& id) const;
  // The version's score with its clips' samples restored from `blobs`.
  std::optional<melvo_core::score::Score> score_de(const Commit& c) const;
  // Makes the version the working score and the head; false (and nothing changed) on failure.
  // A head it moves away from is remembered in `dejados`.
  bool checkout(const Hash& id);

  // Versions reachable from the head, oldest first, parents before children, each once.
  std::vector<std::pair<Hash, Commit>> historia() const;
  // Depth-first post-order from id: a version's parents (in list order, each with its ancestry)
  // are appended before it; ids already visited are skipped. Ids that are not stored or do not
  // decode are appended without following anything. Walks with an explicit stack, so the depth
  // of the history never matters.
  void topo(const Hash& id, std::set<Hash>& visited, std::vector<Hash>& out) const;
  // Every version reachable from the head or from a head left by `checkout`: the left heads'
  // histories in the order they were left, then the head's, parents before children, each once.
  // Equal to historia() until a version is restored.
  std::vector<std::pair<Hash, Commit>> versiones() const;
  // The size of versiones().
  std::size_t num_versiones() const;

  // Sets the digest of every clip that holds samples and copies its samples into the map when the
  // digest is new there. Clips keep their samples.
  static void absorber(melvo_core::score::Score& s, Blobs& blobs);
  // Fills clips without samples from the map by their digest; other clips stay as they are.
  static void rehidratar_con(const Blobs& blobs, melvo_core::score::Score& s);

  // Writes the whole project to one file, through a temporary sibling ".melvoproj.tmp" renamed
  // over the target, streaming the stored objects through one buffered writer. The project
  // itself is not changed.
  std::expected<void, ProyectoError> guardar(const std::filesystem::path& path) const;
};

}  // namespace melvo_proyecto
