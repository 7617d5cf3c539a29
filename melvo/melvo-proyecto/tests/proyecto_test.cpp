#include "melvo_proyecto/proyecto.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include <base/blake3.hpp>
#include <base/fs.hpp>
#include <base/process.hpp>
#include <melvo_core/codec.hpp>

namespace {

using namespace melvo_proyecto;
using melvo_core::score::Score;
using melvo_core::score::Track;
namespace fs = std::filesystem;

std::string hex(const Hash& h) { return base::to_hex(h); }

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("melvo-proyecto-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Track clip_track(std::vector<float> samples, std::uint32_t rate = 44100) {
  Track t;
  t.name = "voz";
  melvo_core::audio_clip::AudioClip c;
  c.samples = std::move(samples);
  c.sample_rate = rate;
  t.audio = c;
  return t;
}

// One track of `count` notes a `step` of beats apart, pitches cycling upwards from `lowest`.
Score notes_score(const char* name, int count, int lowest, int cycle, float step, std::uint8_t velocity) {
  Track t;
  t.name = name;
  for (int n = 0; n < count; ++n)
    t.notes.push_back(melvo_core::score::ScoreNote{static_cast<std::uint8_t>(lowest + n % cycle), step * n, step, velocity});
  Score s;
  s.tracks.push_back(std::move(t));
  return s;
}

// Digests computed with b3sum over the encoded bytes: the empty score 00 00 F0 42 00 00 00 00 00,
// and its commit (digest, 00, 05 "melvo", 80 E2 CF AA 06, 0A "versión 1").
constexpr const char* kEmptyScoreDigest = "5d703fb9543fc745488df28a570beee4b07bc79e26d4c41c6922a0000761b0d1";
constexpr const char* kFirstCommitId = "5f28bdd03e386dea03eae3917439e93d7d161e5d5592a66b7dd62aab09d1c2c4";

TEST(Proyecto, FirstPushMatchesIndependentDigests) {
  auto p = Proyecto::nuevo("demo", Score{});
  auto id = p.push("melvo", "versión 1", 1700000000);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(hex(*id), kFirstCommitId);
  EXPECT_EQ(p.objetos.size(), 2u);
  ASSERT_TRUE(p.head.has_value());
  EXPECT_EQ(*p.head, *id);
  auto c = p.commit(*id);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(hex(c->score), kEmptyScoreDigest);
  EXPECT_TRUE(c->parents.empty());
  EXPECT_EQ(c->author, "melvo");
  EXPECT_EQ(c->timestamp, 1700000000u);
  EXPECT_EQ(c->message, "versión 1");
  EXPECT_EQ(p.num_versiones(), 1u);
  // Every object is stored under the digest of its bytes.
  for (const auto& [key, bytes] : p.objetos) EXPECT_EQ(key, base::blake3(std::span<const std::uint8_t>(bytes)));
}

// Versions sealed one after another hash only what changed; every version's digest must still be
// that of its whole encoding, through edits of one note, notes added and removed (the encoding's
// length in chunks changing), tracks dropped down to a one-chunk score, a restore and the work
// after it, and a copy of the project sealing on its own.
TEST(Proyecto, VersionsAfterEditsKeepTheirWholeDigests) {
  auto p = Proyecto::nuevo("demo", notes_score("a", 900, 30, 40, 0.25f, 90));
  p.score.tracks.push_back(notes_score("b", 700, 50, 20, 0.5f, 70).tracks[0]);
  std::vector<Hash> ids;
  auto seal = [&](Proyecto& q, const char* what) {
    SCOPED_TRACE(what);
    auto id = q.push("melvo", what, 1700000000u + static_cast<unsigned>(ids.size()));
    ASSERT_TRUE(id.has_value());
    ids.push_back(*id);
    const Hash want = base::blake3(std::span<const std::uint8_t>(melvo_core::codec::encode_score(q.score)));
    const auto c = q.commit(*id);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->score, want);
    for (const auto& [key, bytes] : q.objetos) ASSERT_EQ(key, base::blake3(std::span<const std::uint8_t>(bytes)));
  };
  seal(p, "first");
  for (int k = 0; k < 20; ++k) {
    p.score.tracks[static_cast<std::size_t>(k % 2)].notes[static_cast<std::size_t>(k * 37 % 700)].velocity ^= 0x11;
    seal(p, "one note");
  }
  p.score.tracks[0].notes.resize(850);
  seal(p, "notes removed");
  p.score.tracks[1].notes.push_back({99, 1000.0f, 1.0f, 1});
  seal(p, "a note added");
  p.score.tracks[1].name = "bajo y más";
  seal(p, "renamed: every later byte moves");
  ASSERT_TRUE(p.checkout(ids[3]));
  p.score.tracks[0].notes[5].start = 3.5f;
  seal(p, "after a restore");
  Proyecto copy = p;
  copy.score.tracks[0].notes[6].duration = 9.0f;
  seal(copy, "in a copy");
  p.score.tracks[1].notes[1].pitch = 1;
  seal(p, "the original again");
  p.score.tracks.resize(1);
  p.score.tracks[0].notes.resize(10);
  seal(p, "one chunk");
  p.score.tracks[0].notes.resize(500);
  seal(p, "larger again");
}

// b3sum's digest of a file, or "" when it cannot be run.
std::string b3sum(const fs::path& file) {
  base::process::Command cmd;
  cmd.program = "b3sum";
  cmd.args = {"--no-names", file.string()};
  cmd.timeout = std::chrono::seconds(30);
  std::string out;
  auto r = base::process::run(cmd, [&](std::string_view line) { out += line; });
  if (!r || !r->success()) return {};
  return out;
}

TEST(Proyecto, StoredObjectsAgreeWithB3sum) {
  TempDir dir;
  Score s;
  s.tracks.push_back(clip_track({0.25f, -0.5f}));
  s.tracks[0].notes.push_back(melvo_core::score::ScoreNote{60, 0, 1, 100});
  auto p = Proyecto::nuevo("demo", s);
  ASSERT_TRUE(p.push("melvo", "versión 1", 1700000000));
  s.tempo_bpm = 80;
  p.set_score(s);
  ASSERT_TRUE(p.push("melvo", "versión 2", 1700000001));
  ASSERT_EQ(p.objetos.size(), 4u);
  int i = 0;
  for (const auto& [key, bytes] : p.objetos) {
    const fs::path f = dir.path() / ("obj" + std::to_string(i++));
    ASSERT_TRUE(base::write_file(f, std::span<const std::uint8_t>(bytes)).has_value());
    const std::string digest = b3sum(f);
    ASSERT_FALSE(digest.empty()) << "b3sum is needed for this test (scripts/deps installs it)";
    EXPECT_EQ(digest, hex(key));
  }
  // The clip's digest: the sample rate and the samples, little-endian.
  const fs::path clip = dir.path() / "clip";
  const Bytes clip_bytes = {0x44, 0xAC, 0, 0, 0, 0, 0x80, 0x3E, 0, 0, 0, 0xBF};
  ASSERT_TRUE(base::write_file(clip, std::span<const std::uint8_t>(clip_bytes)).has_value());
  EXPECT_EQ(p.blobs.begin()->first, b3sum(clip));
}

TEST(Proyecto, CommitEncodingBytes) {
  Commit c;
  c.score.fill(0xAA);
  c.author = "melvo";
  c.timestamp = 1700000000;
  c.message = "m";
  const Bytes b = encode_commit(c);
  ASSERT_EQ(b.size(), 32u + 1 + 6 + 5 + 2);
  EXPECT_EQ(b[32], 0x00);
  EXPECT_EQ(Bytes(b.begin() + 39, b.begin() + 44), (Bytes{0x80, 0xE2, 0xCF, 0xAA, 0x06}));
  c.parents = {Hash{}, c.score};
  EXPECT_EQ(decode_commit(encode_commit(c)).value(), c);
  Bytes truncated = encode_commit(c);
  truncated.pop_back();
  EXPECT_FALSE(decode_commit(truncated).has_value());
}

TEST(Proyecto, NoCommitWithoutAChange) {
  auto p = Proyecto::nuevo("demo", Score{});
  auto first = p.push("melvo", "versión 1", 1);
  ASSERT_TRUE(first);
  const auto objects = p.objetos;
  EXPECT_FALSE(p.push("melvo", "versión 2", 2).has_value());
  EXPECT_EQ(p.head, first);
  ASSERT_EQ(p.objetos.size(), objects.size());
  for (const auto& [key, bytes] : objects) {
    ASSERT_TRUE(p.objetos.contains(key));
    // The very same stored bytes.
    EXPECT_EQ(p.objetos.at(key).data(), bytes.data());
  }
  EXPECT_EQ(p.num_versiones(), 1u);
}

TEST(Proyecto, UnchangedPushesTakeNoRoomAndTheNextVersionIsWhole) {
  // Scores are encoded where they will be kept; an encoding that turns out to be stored already
  // must neither stay nor spoil the next object written in its place.
  auto p = Proyecto::nuevo("bucle", notes_score("bajo", 2000, 30, 20, 0.25f, 80));
  const auto first = p.push("melvo", "v1", 1);
  ASSERT_TRUE(first);
  const Objeto first_commit = p.objetos.at(*first);
  for (int i = 0; i < 50; ++i) ASSERT_FALSE(p.push("melvo", "igual", 2));
  const Hash again = p.put_bytes(melvo_core::codec::encode_score(p.score));  // stored already
  EXPECT_EQ(again, p.commit(*first)->score);
  ASSERT_EQ(p.objetos.size(), 2u);

  p.score.tracks[0].notes[1999].velocity = 81;
  const auto second = p.push("melvo", "v2", 3);
  ASSERT_TRUE(second);
  ASSERT_EQ(p.objetos.size(), 4u);
  const Objeto score2 = p.objetos.at(p.commit(*second)->score);
  EXPECT_EQ(Bytes(score2.begin(), score2.end()), melvo_core::codec::encode_score(p.score));
  // Nothing was kept between the first version and the second.
  EXPECT_EQ(score2.data(), first_commit.data() + first_commit.size());
  for (const auto& [key, bytes] : p.objetos) EXPECT_EQ(key, base::blake3(bytes));
  ASSERT_TRUE(p.checkout(*first));
  EXPECT_EQ(p.score.tracks[0].notes[1999].velocity, 80);
}

TEST(Proyecto, HistoryOrderAndParents) {
  auto p = Proyecto::nuevo("demo", Score{});
  auto v1 = p.push("melvo", "versión 1", 10).value();
  Score s = p.score;
  s.tempo_bpm = 90;
  p.set_score(s);
  EXPECT_EQ(p.head, v1);  // set_score stores nothing
  auto v2 = p.push("melvo", "versión 2", 20).value();
  EXPECT_EQ(p.commit(v2)->parents, std::vector<Hash>{v1});
  auto h = p.historia();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].first, v1);
  EXPECT_EQ(h[1].first, v2);
  EXPECT_EQ(h[1].second.message, "versión 2");
}

TEST(Proyecto, SameMetadataDifferentScoresGiveDifferentIds) {
  auto a = Proyecto::nuevo("a", Score{});
  Score other;
  other.tempo_bpm = 60;
  auto b = Proyecto::nuevo("b", other);
  EXPECT_NE(a.push("x", "y", 5).value(), b.push("x", "y", 5).value());
}

TEST(Proyecto, CheckoutBranchesTheHistory) {
  auto p = Proyecto::nuevo("demo", Score{});
  std::vector<Hash> ids;
  for (int i = 0; i < 3; ++i) {
    Score s = p.score;
    s.tempo_bpm = 100.0f + static_cast<float>(i);
    p.set_score(s);
    ids.push_back(p.push("melvo", "v", static_cast<std::uint64_t>(i)).value());
  }
  ASSERT_TRUE(p.checkout(ids[0]));
  EXPECT_EQ(p.score.tempo_bpm, 100.0f);
  EXPECT_EQ(p.head, ids[0]);
  EXPECT_EQ(p.historia().size(), 1u);
  // The versions after the restored one are still counted: they were left, not lost.
  EXPECT_EQ(p.num_versiones(), 3u);
  EXPECT_FALSE(p.push("melvo", "nada", 9).has_value());  // nothing changed since the checkout
  Score s = p.score;
  s.tempo_bpm = 77;
  p.set_score(s);
  auto v4 = p.push("melvo", "versión 2", 10).value();
  EXPECT_EQ(p.commit(v4)->parents, std::vector<Hash>{ids[0]});
  EXPECT_EQ(p.historia().size(), 2u);
  EXPECT_EQ(p.num_versiones(), 4u);
  EXPECT_TRUE(p.objetos.contains(ids[1]) && p.objetos.contains(ids[2]));

  // Unknown ids change nothing.
  const auto before_head = p.head;
  const Score before_score = p.score;
  Hash unknown{};
  unknown.fill(7);
  EXPECT_FALSE(p.checkout(unknown));
  EXPECT_EQ(p.head, before_head);
  EXPECT_EQ(p.score, before_score);
  // An id naming a score object, not a commit, does not decode as one.
  EXPECT_FALSE(p.checkout(p.commit(v4)->score));
}

// Restoring moves the head back; every version of the run stays listed, oldest first, parents
// before children, each once, however often the heads are revisited.
TEST(Proyecto, VersionsKeepWhatACheckoutLeft) {
  auto p = Proyecto::nuevo("demo", Score{});
  std::vector<Hash> ids;
  auto sellar = [&](float tempo) {
    Score s = p.score;
    s.tempo_bpm = tempo;
    p.set_score(s);
    ids.push_back(p.push("melvo", "v", 1).value());
  };
  sellar(101);
  sellar(102);
  sellar(103);
  auto orden = [&] {
    std::vector<Hash> out;
    for (auto& [id, c] : p.versiones()) out.push_back(id);
    return out;
  };
  EXPECT_EQ(orden(), ids);  // before any restore: the head's history
  ASSERT_TRUE(p.checkout(ids[0]));
  EXPECT_EQ(orden(), ids);
  sellar(104);  // a branch from version 1
  EXPECT_EQ(orden(), ids);
  ASSERT_TRUE(p.checkout(ids[2]));  // back to the old branch, then round again
  ASSERT_TRUE(p.checkout(ids[3]));
  ASSERT_TRUE(p.checkout(ids[3]));  // the head itself: nothing left
  EXPECT_EQ(orden(), ids);
  EXPECT_EQ(p.num_versiones(), 4u);
  EXPECT_EQ(p.dejados.size(), 2u);
  // A failed checkout leaves nothing behind.
  Hash unknown{};
  unknown.fill(9);
  EXPECT_FALSE(p.checkout(unknown));
  EXPECT_EQ(p.dejados.size(), 2u);
}

// The file keeps only the head: a project read back lists the head's history alone.
TEST(Proyecto, LeftHeadsAreNotWritten) {
  TempDir dir;
  auto p = Proyecto::nuevo("demo", Score{});
  std::vector<Hash> ids;
  for (float t : {90.0f, 91.0f}) {
    Score s = p.score;
    s.tempo_bpm = t;
    p.set_score(s);
    ids.push_back(p.push("melvo", "v", 1).value());
  }
  auto bytes_de = [&](const Proyecto& q) {
    const fs::path f = dir.path() / "p.melvoproj";
    EXPECT_TRUE(q.guardar(f).has_value());
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(p.checkout(ids[0]));
  Proyecto sin_memoria = p;
  sin_memoria.dejados.clear();
  EXPECT_EQ(bytes_de(p), bytes_de(sin_memoria));
}

TEST(Proyecto, HistoryWithMissingParentAndMerges) {
  auto p = Proyecto::nuevo("demo", Score{});
  const Hash sid = p.put_bytes(melvo_core::codec::encode_score(Score{}));
  Hash ghost{};
  ghost.fill(0x42);
  Commit orphan{sid, {ghost}, "a", 1, "huérfano"};
  const Hash oid = p.put_bytes(encode_commit(orphan));
  p.head = oid;
  auto h = p.historia();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].first, oid);

  // A merge: root <- a, root <- b, m has parents {a, b}. Post-order: root, a, b, m.
  const Hash root = p.put_bytes(encode_commit(Commit{sid, {}, "r", 1, "root"}));
  const Hash a = p.put_bytes(encode_commit(Commit{sid, {root}, "a", 2, "a"}));
  const Hash b = p.put_bytes(encode_commit(Commit{sid, {root}, "b", 3, "b"}));
  const Hash m = p.put_bytes(encode_commit(Commit{sid, {a, b}, "m", 4, "m"}));
  p.head = m;
  std::vector<Hash> order;
  for (auto& [id, c] : p.historia()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<Hash>{root, a, b, m}));
  // topo itself also lists ids that do not decode.
  std::set<Hash> visited;
  std::vector<Hash> out;
  p.topo(oid, visited, out);
  EXPECT_EQ(out, (std::vector<Hash>{ghost, oid}));
}

TEST(Proyecto, LongHistoryIsWalkedWithoutRecursion) {
  auto p = Proyecto::nuevo("demo", Score{});
  const Hash sid = p.put_bytes(melvo_core::codec::encode_score(Score{}));
  std::optional<Hash> prev;
  constexpr int kLength = 100000;
  for (int i = 0; i < kLength; ++i) {
    Commit c{sid, {}, "", static_cast<std::uint64_t>(i), ""};
    if (prev) c.parents.push_back(*prev);
    prev = p.put_bytes(encode_commit(c));
  }
  p.head = prev;
  auto h = p.historia();
  ASSERT_EQ(h.size(), static_cast<std::size_t>(kLength));
  EXPECT_EQ(h.front().second.timestamp, 0u);
  EXPECT_EQ(h.back().second.timestamp, static_cast<std::uint64_t>(kLength - 1));
}

TEST(Proyecto, TenThousandVersionsStayReadableAcrossArenaChunks) {
  // About 8 KB a version: the arena grows over three of its chunks, and nothing stored before
  // moves or goes.
  Score s = notes_score("piano", 800, 40, 40, 0.5f, 90);
  s.tempo_bpm = 100.0f;
  auto p = Proyecto::nuevo("largo", s);
  const auto first = p.push("melvo", "v0", 0);
  ASSERT_TRUE(first);
  const Objeto first_bytes = p.objetos.at(*first);
  constexpr int kVersions = 10'000;
  for (int v = 1; v < kVersions; ++v) {
    p.score.tracks[0].notes[static_cast<std::size_t>(v) % 800].velocity = static_cast<std::uint8_t>(1 + v % 126);
    p.score.tracks[0].notes[0].start = static_cast<float>(v);  // every version differs
    ASSERT_TRUE(p.push("melvo", "v", static_cast<std::uint64_t>(v))) << v;
  }
  ASSERT_EQ(p.objetos.size(), 2u * kVersions);
  EXPECT_EQ(p.objetos.at(*first).data(), first_bytes.data());
  std::size_t stored = 0;
  for (const auto& [key, bytes] : p.objetos) {
    ASSERT_EQ(key, base::blake3(bytes));
    stored += bytes.size();
  }
  EXPECT_GT(stored, std::size_t{64} << 20);  // more than two of the arena's 32 MiB chunks
  const auto history = p.historia();
  ASSERT_EQ(history.size(), static_cast<std::size_t>(kVersions));
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{4999}, std::size_t{kVersions - 1}}) {
    const auto old = p.score_de(history[i].second);
    ASSERT_TRUE(old.has_value()) << i;
    EXPECT_EQ(old->tracks[0].notes[0].start, static_cast<float>(i)) << i;
  }
  // A copy shares the stored bytes and keeps them after the original is gone.
  auto copy = std::make_unique<Proyecto>(p);
  p = Proyecto{};
  EXPECT_EQ(copy->objetos.at(*first).data(), first_bytes.data());
  ASSERT_TRUE(copy->checkout(*first));
  EXPECT_EQ(copy->score.tracks[0].notes[1].velocity, 90);
}

TEST(Proyecto, AProjectOpenedAfterAnotherClosedStoresOnlyItsOwnBytes) {
  // The memory of a closed project is handed to the next one with the old bytes still in it.
  TempDir dir;
  Bytes old_score;
  {
    auto a = Proyecto::nuevo("a", notes_score("viejo", 3000, 30, 20, 0.25f, 80));
    ASSERT_TRUE(a.push("melvo", "v1", 1));
    a.score.tracks[0].notes[7].velocity = 99;
    ASSERT_TRUE(a.push("melvo", "v2", 2));
    old_score = melvo_core::codec::encode_score(notes_score("viejo", 3000, 30, 20, 0.25f, 80));
  }
  const auto seal = [](Proyecto& p) {
    for (std::uint8_t v = 1; v <= 3; ++v) {
      p.score.tracks[0].notes[v].velocity = v;
      ASSERT_TRUE(p.push("melvo", "v", v));
    }
  };
  auto b = Proyecto::nuevo("b", notes_score("nuevo", 500, 40, 30, 0.5f, 70));
  const auto v0 = b.push("melvo", "v0", 0);
  ASSERT_TRUE(v0);
  // b's first score and commit were written over the closed project's first score, whose later
  // bytes still follow them: the memory was taken again, not freshly zeroed.
  const Objeto score0 = b.objetos.at(b.commit(*v0)->score);
  const Objeto commit0 = b.objetos.at(*v0);
  ASSERT_EQ(commit0.data(), score0.data() + score0.size());
  const std::size_t offset = score0.size() + commit0.size();
  ASSERT_LT(offset + 64, old_score.size());
  EXPECT_EQ(Bytes(commit0.data() + commit0.size(), commit0.data() + commit0.size() + 64),
            Bytes(old_score.begin() + static_cast<std::ptrdiff_t>(offset), old_score.begin() + static_cast<std::ptrdiff_t>(offset + 64)));
  seal(b);
  EXPECT_EQ(Bytes(score0.begin(), score0.end()),
            melvo_core::codec::encode_score(notes_score("nuevo", 500, 40, 30, 0.5f, 70)));

  // The same project built while b is open gets memory of its own, and b's objects stay whole.
  auto c = Proyecto::nuevo("b", notes_score("nuevo", 500, 40, 30, 0.5f, 70));
  ASSERT_EQ(c.push("melvo", "v0", 0), v0);
  seal(c);
  ASSERT_EQ(b.objetos.size(), c.objetos.size());
  for (const auto& [key, bytes] : b.objetos) {
    EXPECT_EQ(key, base::blake3(bytes));
    EXPECT_NE(bytes.data(), c.objetos.at(key).data());
  }
  ASSERT_TRUE(b.guardar(dir.path() / "b.melvoproj").has_value());
  ASSERT_TRUE(c.guardar(dir.path() / "c.melvoproj").has_value());
  EXPECT_EQ(read_bytes(dir.path() / "b.melvoproj"), read_bytes(dir.path() / "c.melvoproj"));
}

TEST(Proyecto, ClipsAreAbsorbedAndRestored) {
  Score s;
  s.tracks.push_back(clip_track({0.5f, -0.5f, 0.25f}));
  s.tracks.push_back(clip_track({0.5f, -0.5f, 0.25f}));  // same samples, same rate
  s.tracks.push_back(clip_track({}));                     // no samples: skipped
  auto p = Proyecto::nuevo("demo", s);
  auto v1 = p.push("melvo", "v1", 1).value();
  const std::string h = p.score.tracks[0].audio->content_hash();
  EXPECT_EQ(p.score.tracks[0].audio->hash, h);
  EXPECT_EQ(p.score.tracks[1].audio->hash, h);
  EXPECT_FALSE(p.score.tracks[2].audio->hash.has_value());
  ASSERT_EQ(p.blobs.size(), 1u);
  EXPECT_EQ(p.blobs.at(h), (AudioBlob{44100, {0.5f, -0.5f, 0.25f}}));
  EXPECT_EQ(p.score.tracks[0].audio->samples.size(), 3u);  // the clip keeps its samples

  // An edit of the samples alone is a change.
  Score edited = p.score;
  edited.tracks[0].audio->samples = {0.1f};
  p.set_score(edited);
  auto v2 = p.push("melvo", "v2", 2);
  ASSERT_TRUE(v2.has_value());
  EXPECT_EQ(p.blobs.size(), 2u);

  ASSERT_TRUE(p.checkout(v1));
  const auto& restored = *p.score.tracks[0].audio;
  EXPECT_EQ(restored.samples.to_vector(), (std::vector<float>{0.5f, -0.5f, 0.25f}));
  EXPECT_EQ(restored.sample_rate, 44100u);
  EXPECT_FALSE(p.push("melvo", "v3", 3).has_value());  // restored samples give the same digests

  // A clip whose digest has no blob keeps no samples.
  Score lone;
  lone.tracks.push_back(clip_track({}));
  lone.tracks[0].audio->hash = std::string(64, '0');
  Proyecto::rehidratar_con(p.blobs, lone);
  EXPECT_TRUE(lone.tracks[0].audio->samples.empty());
}

TEST(Proyecto, RehydrationLeavesClipsWithSamplesAlone) {
  Blobs blobs;
  blobs["h"] = AudioBlob{8000, {1.0f}};
  Score s;
  s.tracks.push_back(clip_track({0.25f}, 22050));
  s.tracks[0].audio->hash = "h";
  s.tracks.push_back(clip_track({}, 22050));
  s.tracks[1].audio->hash = "h";
  Proyecto::rehidratar_con(blobs, s);
  EXPECT_EQ(s.tracks[0].audio->samples.to_vector(), std::vector<float>{0.25f});
  EXPECT_EQ(s.tracks[0].audio->sample_rate, 22050u);
  EXPECT_EQ(s.tracks[1].audio->samples.to_vector(), std::vector<float>{1.0f});
  EXPECT_EQ(s.tracks[1].audio->sample_rate, 8000u);
}

TEST(ProyectoFile, EmptyProjectBytes) {
  TempDir dir;
  const fs::path target = dir.path() / "demo.melvoproj";
  auto p = Proyecto::nuevo("demo", Score{});
  ASSERT_TRUE(p.guardar(target).has_value());
  EXPECT_EQ(read_bytes(target),
            (Bytes{0x04, 'd', 'e', 'm', 'o', 0x00, 0x00, 0x09, 0x00, 0x00, 0xF0, 0x42, 0, 0, 0, 0, 0, 0x00}));
  EXPECT_FALSE(fs::exists(dir.path() / "demo.melvoproj.tmp"));
}

TEST(ProyectoFile, FullProjectLayoutAndStableBytes) {
  TempDir dir;
  Score s;
  s.tracks.push_back(clip_track({0.5f, 1.0f, -1.0f}, 48000));
  auto p = Proyecto::nuevo("mi tema", s);
  auto v1 = p.push("melvo", "versión 1", 1700000000).value();
  // A clip added after the last version is saved through the copies, not the project.
  Score later = p.score;
  later.tracks.push_back(clip_track({0.75f}, 44100));
  p.set_score(later);

  const fs::path a = dir.path() / "uno.melvoproj";
  const fs::path b = dir.path() / "dos.melvoproj";
  ASSERT_TRUE(p.guardar(a).has_value());
  ASSERT_TRUE(p.guardar(b).has_value());
  const Bytes bytes = read_bytes(a);
  EXPECT_EQ(bytes, read_bytes(b));
  // The same bytes as the record built from copies of everything.
  Disco disco{p.nombre, p.objetos, p.head, {}, p.blobs};
  Score copia = p.score;
  Proyecto::absorber(copia, disco.blobs);
  disco.trabajo = melvo_core::codec::encode_score(copia);
  Bytes literal;
  base::codec::Writer lw(literal);
  encode(lw, disco);
  EXPECT_EQ(bytes, literal);
  EXPECT_FALSE(p.score.tracks[1].audio->hash.has_value());
  EXPECT_EQ(p.blobs.size(), 1u);

  // Walk the file by its layout.
  base::codec::Reader r(bytes);
  EXPECT_EQ(r.text().value(), "mi tema");
  ASSERT_EQ(r.count().value(), 2u);
  std::optional<Hash> prev;
  for (int i = 0; i < 2; ++i) {
    const Hash key = r.array<32>().value();
    const Bytes value = r.bytes().value();
    EXPECT_EQ(key, base::blake3(std::span<const std::uint8_t>(value)));
    if (prev) {
      EXPECT_LT(*prev, key);
    }
    prev = key;
  }
  ASSERT_TRUE(r.option_tag().value());
  EXPECT_EQ(r.array<32>().value(), v1);
  const Bytes trabajo = r.bytes().value();
  auto working = melvo_core::codec::decode_score(trabajo).value();
  ASSERT_EQ(working.tracks.size(), 2u);
  ASSERT_TRUE(working.tracks[1].audio->hash.has_value());
  ASSERT_EQ(r.count().value(), 2u);
  std::string prev_key;
  for (int i = 0; i < 2; ++i) {
    const std::string key = r.text().value();
    EXPECT_LT(prev_key, key);
    prev_key = key;
    const std::uint32_t rate = r.u32().value();
    const std::size_t n = r.count().value();
    if (key == *working.tracks[1].audio->hash) {
      EXPECT_EQ(rate, 44100u);
      EXPECT_EQ(n, 1u);
    } else {
      EXPECT_EQ(rate, 48000u);
      EXPECT_EQ(n, 3u);
    }
    for (std::size_t k = 0; k < n; ++k) (void)r.f32().value();
  }
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ProyectoFile, BlobBytes) {
  Bytes out;
  base::codec::Writer w(out);
  encode(w, AudioBlob{44100, {1.0f, 0.0f, -1.0f}});
  EXPECT_EQ(out, (Bytes{0xC4, 0xD8, 0x02, 0x03, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x80, 0xBF}));
}

TEST(ProyectoFile, TracksOfOneRecordingSaveAsTheirCopiesDo) {
  // A thousand tracks naming one recording (as the clips of one file share their samples once
  // loaded) write the file that copies of it in storage of their own write: one blob, every clip
  // with its digest.
  std::vector<float> recording(5000);
  for (std::size_t i = 0; i < recording.size(); ++i) recording[i] = 0.001f * static_cast<float>(i % 700);
  Score shared;
  shared.tracks.push_back(clip_track(recording, 22050));
  for (int i = 1; i < 1000; ++i) shared.tracks.push_back(shared.tracks[0]);
  Score copies = shared;
  for (auto& t : copies.tracks) t.audio->samples = melvo_core::audio_clip::Samples(recording);
  ASSERT_TRUE(shared.tracks[999].audio->samples.shares_storage_with(shared.tracks[0].audio->samples));
  ASSERT_FALSE(copies.tracks[999].audio->samples.shares_storage_with(copies.tracks[0].audio->samples));
  TempDir dir;
  ASSERT_TRUE(Proyecto::nuevo("uno", shared).guardar(dir.path() / "a.melvoproj").has_value());
  ASSERT_TRUE(Proyecto::nuevo("uno", copies).guardar(dir.path() / "b.melvoproj").has_value());
  const Bytes a = read_bytes(dir.path() / "a.melvoproj");
  EXPECT_EQ(a, read_bytes(dir.path() / "b.melvoproj"));
  // The recording's samples are in the file once.
  EXPECT_LT(a.size(), 4 * recording.size() + 1000 * 120);
  EXPECT_GT(a.size(), 4 * recording.size());
}

TEST(ProyectoFile, MissingFolderIsAnIoError) {
  TempDir dir;
  const fs::path target = dir.path() / "no-such-folder" / "x.melvoproj";
  auto p = Proyecto::nuevo("demo", Score{});
  auto r = p.guardar(target);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ProyectoError::Kind::Io);
  EXPECT_EQ(r.error().to_string(), "io: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(target));
}

TEST(ProyectoFile, ErrorTexts) {
  EXPECT_EQ(ProyectoError::faltante().to_string(), "objeto faltante en el DAG");
  EXPECT_EQ(ProyectoError::codificacion("trabajo").to_string(), "codec: trabajo");
  EXPECT_EQ(ProyectoError::codificacion("deserializar").to_string(), "codec: deserializar");
}

}  // namespace
