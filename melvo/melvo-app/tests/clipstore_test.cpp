/*
 * Checks that the audio clips of a score go to WAV files named by a digest of their rate and
 * samples, and come back from them. Scores built with clip_track are saved into temporary folders,
 * then the clips' hash fields and the files are compared; loading goes the other way, from a hash
 * to samples. The WAV reader gets files assembled byte by byte, and also output of sox, so the sox
 * and soxi programs and the folder MELVO_TEST_DATA_DIR must be there. One test replaces the
 * process-wide rename hook of base::placing_calls() and has to put it back before anything can end
 * the test.
 */
#include <sys/stat.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include <base/blake3.hpp>
#include <base/fs.hpp>
#include <dolna_localize/localize.hpp>

#include "app_support.hpp"
#include "melvo_app/clipstore.hpp"

namespace {

namespace cs = melvo_app::clipstore;
namespace ms = melvo_core::score;
namespace fs = std::filesystem;
using melvo_core::audio_clip::AudioClip;
using melvo_synth::IoError;
using namespace app_test;

// Leaves the clip's hash unset, so a digest found after a save was put there by save_clips. With
// an empty vector it makes a clip without samples; the load tests then set a hash by hand to say
// which file to read.
ms::Track clip_track(std::vector<float> samples, std::uint32_t rate) {
  ms::Track t;
  t.name = "voz";
  t.view = ms::TrackView::Onda;
  t.audio = AudioClip{};
  t.audio->samples = std::move(samples);
  t.audio->sample_rate = rate;
  return t;
}

// Counts direct entries of any kind, so a leftover temporary file or a subfolder raises the
// number. The iterator throws if the folder does not exist, so call this only after a save that
// made it.
std::size_t files_in(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(ClipStore, AudioDirBesideTheScoreFile) {
  struct Case {
    const char* score;
    const char* dir;
  };
  // The last component of the score path is replaced by the folder name. Paths that name no file,
  // "" and "/", give "./melvo-audio" instead. Path equality compares component by component, so
  // "./melvo-audio" and "melvo-audio" are different answers here.
  const Case cases[] = {
      {"song.json", "melvo-audio"},
      {"F/x.json", "F/melvo-audio"},
      {"/songs/tema.melvo.json", "/songs/melvo-audio"},
      {"/x.json", "/melvo-audio"},
      {"", "./melvo-audio"},
      {"/", "./melvo-audio"},
  };
  for (const Case& c : cases) EXPECT_EQ(cs::audio_dir(c.score), fs::path(c.dir)) << '"' << c.score << '"';
}

TEST(ClipStore, DigestForm) {
  const std::string good(64, 'a');
  EXPECT_TRUE(cs::is_digest(good));
  EXPECT_TRUE(cs::is_digest("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  // A digest is exactly 64 lowercase hexadecimal characters. The "../" case has 3 + 61 = 64
  // characters and the last one 63 + 1 = 64, so their length is right and only the check of each
  // character can refuse them.
  for (const std::string& bad :
       {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'), std::string(63, 'a') + "g",
        std::string("../") + std::string(61, 'a'), std::string("/etc/passwd"), std::string(),
        std::string(63, 'a') + "/"})
    EXPECT_FALSE(cs::is_digest(bad)) << bad;
}

TEST(ClipStore, ThreeSamplesAt48kMakeA56ByteFile) {
  TempDir dir;
  ms::Score score;
  score.add_track(clip_track({0.5f, -0.25f, 1.0f}, 48000));
  // Computed before the save, so the expected file name does not depend on what save_clips stores
  // in the clip.
  const std::string expected_digest = score.tracks[0].audio->content_hash();
  ASSERT_TRUE(cs::save_clips(score, dir / "melvo-audio").has_value());
  EXPECT_EQ(score.tracks[0].audio->hash, expected_digest);
  const Bytes bytes = read_bytes(dir / "melvo-audio" / (expected_digest + ".wav"));
  Bytes want;
  put(want, "RIFF");
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 8 + 16 for the format chunk and
  // 8 + 12 for the data chunk make 48, and the whole file has 48 + 8 = 56 bytes.
  put32(want, 48);
  put(want, "WAVE");
  put(want, "fmt ");
  put32(want, 16);
  // Format tag 3 is IEEE float, and the next field is the channel count: clips are stored as mono
  // floats, with no rounding to integers.
  put16(want, 3);
  put16(want, 1);
  put32(want, 48000);
  // Bytes per second are 48000 frames of 4 bytes, or 192000. The two fields after it are the 4
  // bytes of a frame and the 32 bits of a sample.
  put32(want, 192000);
  put16(want, 4);
  put16(want, 32);
  put(want, "data");
  put32(want, 12);
  const Bytes samples = f32({0.5f, -0.25f, 1.0f});
  want.insert(want.end(), samples.begin(), samples.end());
  EXPECT_EQ(bytes.size(), 56u);
  EXPECT_EQ(bytes, want);
  // The digest is BLAKE3 of the rate's four bytes and the sample bytes.
  Bytes hashed;
  // The rate goes first, in little-endian order. Because it is part of the hashed bytes, the same
  // samples at another rate get another digest and so another file.
  put32(hashed, 48000);
  hashed.insert(hashed.end(), samples.begin(), samples.end());
  EXPECT_EQ(base::to_hex(base::blake3(hashed)), expected_digest);
  EXPECT_EQ(files_in(dir / "melvo-audio"), 1u);  // no temporary file left
}

TEST(ClipStore, IdenticalClipsShareOneFileAndExistingFilesAreKept) {
  TempDir dir;
  const fs::path folder = dir / "a" / "b" / "melvo-audio";  // missing parents are made
  ms::Score score;
  score.add_track(clip_track({0.1f, 0.2f}, 44100));
  score.add_track(clip_track({0.1f, 0.2f}, 44100));
  // An old hash must not be trusted: the save has to replace it with the digest of the samples the
  // clip has now. The equality with the first clip below shows that it did.
  score.tracks[1].audio->hash = "stale";
  ASSERT_TRUE(cs::save_clips(score, folder).has_value());
  ASSERT_TRUE(score.tracks[0].audio->hash.has_value());
  EXPECT_EQ(score.tracks[0].audio->hash, score.tracks[1].audio->hash);
  EXPECT_EQ(files_in(folder), 1u);

  // A file named by the digest is taken to hold those samples: a second save leaves it alone.
  const fs::path file = folder / (*score.tracks[0].audio->hash + ".wav");
  // The text is no WAV at all, so any rewrite of the file by the second save would show as a lost
  // marker. This also means that save_clips does not repair a damaged file that already has the
  // right name.
  write_text(file, "marker");
  ASSERT_TRUE(cs::save_clips(score, folder).has_value());
  EXPECT_EQ(read_text(file), "marker");
  EXPECT_EQ(files_in(folder), 1u);
}

TEST(ClipStore, SavingTheSameSamplesAgainKeepsTheirDigest) {
  TempDir dir;
  ms::Score score;
  score.add_track(clip_track({0.5f, -0.25f, 0.125f}, 22050));
  const std::string digest = score.tracks[0].audio->content_hash();
  ASSERT_TRUE(cs::save_clips(score, dir / "uno").has_value());
  EXPECT_EQ(score.tracks[0].audio->hash, std::optional(digest));

  // A copy shares the samples: its digest is known, and a folder without the file gets the
  // same bytes as the first save wrote.
  ms::Score copia = score;
  // Clearing the hash makes the check below depend on this save, not on the value copied from the
  // first score.
  copia.tracks[0].audio->hash.reset();
  ASSERT_TRUE(cs::save_clips(copia, dir / "dos").has_value());
  EXPECT_EQ(copia.tracks[0].audio->hash, std::optional(digest));
  EXPECT_EQ(read_text(dir / "dos" / (digest + ".wav")), read_text(dir / "uno" / (digest + ".wav")));

  // Equal values in new storage, another rate or other samples are hashed on their own.
  ms::Score otro;
  otro.add_track(clip_track({0.5f, -0.25f, 0.125f}, 22050));
  otro.add_track(clip_track({0.5f, -0.25f, 0.125f}, 44100));
  otro.add_track(clip_track({0.5f, -0.25f, 0.25f}, 22050));
  // Track 1 now has the very storage of a clip already hashed at 22050, but its own rate is 44100.
  // A digest remembered by storage alone would be wrong for it; the rate has to count too.
  otro.tracks[1].audio->samples = score.tracks[0].audio->samples;  // shared storage, other rate
  ASSERT_TRUE(cs::save_clips(otro, dir / "tres").has_value());
  EXPECT_EQ(otro.tracks[0].audio->hash, std::optional(digest));
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(otro.tracks[i].audio->hash, std::optional(otro.tracks[i].audio->content_hash())) << i;
    EXPECT_NE(otro.tracks[i].audio->hash, std::optional(digest)) << i;
  }
  // Three files mean three different digests: track 0 has the known one, track 1 differs by its
  // rate and track 2 by its last sample.
  EXPECT_EQ(files_in(dir / "tres"), 3u);
}

TEST(ClipStore, ClipsWithoutSamplesWriteNothing) {
  TempDir dir;
  ms::Score score;
  score.add_track(clip_track({}, 44100));
  // A clip can name its file and still have no samples, for example when the folder was missing at
  // load time. Saving must keep that name, or the link to the file would be lost.
  score.tracks[0].audio->hash = std::string(64, 'b');
  ms::Track notes;
  notes.name = "notas";
  score.add_track(notes);
  ASSERT_TRUE(cs::save_clips(score, dir / "melvo-audio").has_value());
  // Not even the folder is made when no clip has samples to write; the track without audio is
  // passed over as well.
  EXPECT_FALSE(fs::exists(dir / "melvo-audio"));
  EXPECT_EQ(score.tracks[0].audio->hash, std::string(64, 'b'));
}

// A disk that fails at the rename of a file whose name starts with `nombre`.
struct DiscoQueFalla {
  // Static because the hook is a plain function pointer and carries no state of its own. Set it
  // before the function is installed.
  static inline std::string nombre;
  static int rename(const char* from, const char* to) {
    // Only the last component of the target path is compared, so the folder does not matter. The
    // comma expression sets errno first and then yields -1, which is how the real rename reports a
    // failure; other names go through to std::rename.
    if (fs::path(to).filename().string().starts_with(nombre)) return errno = EIO, -1;
    return std::rename(from, to);
  }
};

TEST(ClipStore, FailuresStopAndLeaveLaterClipsAlone) {
  TempDir dir;
  // A regular file already has the folder's name, so the folder cannot be made and the save fails
  // before the clip gets a digest.
  write_text(dir / "melvo-audio", "a file, not a folder");
  ms::Score score;
  score.add_track(clip_track({0.3f}, 44100));
  const auto r = cs::save_clips(score, dir / "melvo-audio");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoError::Kind::Os);
  EXPECT_FALSE(score.tracks[0].audio->hash.has_value());

  // The second clip's file cannot be put in place (the disk fails at its rename): the first clip
  // keeps its new digest, the third is untouched.
  TempDir dir2;
  ms::Score three;
  three.add_track(clip_track({0.1f}, 44100));
  three.add_track(clip_track({0.2f}, 44100));
  three.add_track(clip_track({0.3f}, 44100));
  // content_hash gives the digest without storing it in the clip; the check below that the second
  // hash is still unset relies on this.
  const std::string second = three.tracks[1].audio->content_hash();
  DiscoQueFalla::nombre = second;
  // Keeps the whole set of calls for putting back. The result of the save goes into a bool and is
  // asserted only after the restore, because a failed ASSERT returns from the test at once and
  // would leave the failing rename installed.
  const base::PlacingCalls sistema = base::placing_calls();
  base::placing_calls().rename = &DiscoQueFalla::rename;
  const bool guardado = cs::save_clips(three, dir2 / "melvo-audio").has_value();
  base::placing_calls() = sistema;
  ASSERT_FALSE(guardado);
  // Digests are stored clip by clip as the files get in place, so a failed save leaves a score
  // that is partly updated. A hash is set only once its file was written.
  EXPECT_EQ(three.tracks[0].audio->hash, three.tracks[0].audio->content_hash());
  EXPECT_FALSE(three.tracks[1].audio->hash.has_value());
  EXPECT_FALSE(three.tracks[2].audio->hash.has_value());
  EXPECT_FALSE(fs::exists(dir2 / "melvo-audio" / (second + ".wav")));
}

TEST(ClipStore, LoadRestoresSamplesFromDigests) {
  TempDir dir;
  const fs::path folder = dir / "melvo-audio";
  ms::Score saved;
  saved.add_track(clip_track({0.25f, -0.5f, 0.75f, 0.0f}, 22050));
  ASSERT_TRUE(cs::save_clips(saved, folder).has_value());

  ms::Score loaded = saved;
  // A hash without samples is the state that load_clips fills in. The wrong rate and the backup
  // are there to show that the rate comes from the file and that an old backup is dropped.
  loaded.tracks[0].audio->samples = {};
  loaded.tracks[0].audio->sample_rate = 44100;
  loaded.tracks[0].audio->backup = std::vector<float>{9.0f};
  cs::load_clips(loaded, folder);
  EXPECT_EQ(loaded.tracks[0].audio->samples.to_vector(), (std::vector<float>{0.25f, -0.5f, 0.75f, 0.0f}));
  EXPECT_EQ(loaded.tracks[0].audio->sample_rate, 22050u);
  EXPECT_FALSE(loaded.tracks[0].audio->backup.has_value());

  // Clips that already have samples are not touched.
  ms::Score kept = saved;
  // The hash still names the file with four samples, yet the single sample must survive: having
  // samples already is what makes the load skip a clip, whatever its hash says.
  kept.tracks[0].audio->samples = std::vector<float>{1.0f};
  cs::load_clips(kept, folder);
  EXPECT_EQ(kept.tracks[0].audio->samples.to_vector(), std::vector<float>{1.0f});

  // A missing folder leaves the clip without samples, silently.
  fs::remove_all(folder);
  // The hash has to outlast the failed load, so that a later load can still find the file if the
  // folder comes back.
  ms::Score missing = saved;
  missing.tracks[0].audio->samples = {};
  cs::load_clips(missing, folder);
  EXPECT_TRUE(missing.tracks[0].audio->samples.empty());
  EXPECT_EQ(missing.tracks[0].audio->hash, saved.tracks[0].audio->hash);
}

TEST(ClipStore, ClipsNamingOneFileShareOneReadOfIt) {
  TempDir dir;
  const fs::path folder = dir / "melvo-audio";
  ms::Score saved;
  saved.add_track(clip_track({0.25f, -0.5f}, 22050));
  saved.add_track(clip_track({0.125f}, 8000));
  ASSERT_TRUE(cs::save_clips(saved, folder).has_value());
  ms::Score loaded;
  for (int i = 0; i < 1000; ++i) {
    // The odd one out sits in the middle, at 500, so sharing must go by the hash: reusing the
    // first or the latest file read would give wrong samples to it or to the clips after it.
    ms::Track t = saved.tracks[i == 500 ? 1 : 0];
    t.audio->samples = {};
    // A different start for each clip shows that sharing the samples does not share or reset the
    // clip's other fields.
    t.audio->start_beat = static_cast<float>(i);
    loaded.add_track(std::move(t));
  }
  cs::load_clips(loaded, folder);
  for (std::size_t i = 0; i < loaded.tracks.size(); ++i) {
    const auto& clip = *loaded.tracks[i].audio;
    if (i == 500) {
      EXPECT_EQ(clip.samples.to_vector(), std::vector<float>{0.125f});
      EXPECT_EQ(clip.sample_rate, 8000u);
      continue;
    }
    // ASSERT ends the test at the first mismatch, so a broken load does not print hundreds of
    // failures.
    ASSERT_EQ(clip.samples.to_vector(), (std::vector<float>{0.25f, -0.5f})) << i;
    EXPECT_EQ(clip.sample_rate, 22050u);
    EXPECT_EQ(clip.start_beat, static_cast<float>(i));
    // One copy of the samples for all 999 clips.
    EXPECT_TRUE(clip.samples.shares_storage_with(loaded.tracks[0].audio->samples)) << i;
  }
}

TEST(ClipStore, SpecialFilesInTheAudioFolderNeverBlockALoad) {
  TempDir dir;
  const fs::path folder = dir / "melvo-audio";
  fs::create_directories(folder);
  // All three names are well-formed digests, so the load gets past the check of the name and
  // really meets the special files.
  const std::string pipe(64, 'a');
  const std::string zero(64, 'b');
  const std::string sub(64, 'c');
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. /dev/zero, in the next line, never reaches an end, so reading it whole would not finish.
  ASSERT_EQ(mkfifo((folder / (pipe + ".wav")).c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder / (zero + ".wav"));
  fs::create_directory(folder / (sub + ".wav"));
  ms::Score s;
  for (const std::string& hash : {pipe, zero, sub}) {
    s.add_track(clip_track({}, 44100));
    s.tracks.back().audio->hash = hash;
  }
  const auto t0 = std::chrono::steady_clock::now();
  cs::load_clips(s, folder);
  // The limit catches a slow load; a load that blocks for good never gets to this line and hangs
  // the test instead. The steady clock is not moved by changes of the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  for (const auto& t : s.tracks) EXPECT_TRUE(t.audio->samples.empty());

  // Imported by hand, the same files are clear errors.
  EXPECT_EQ(cs::import_wav(folder / (pipe + ".wav")).error().to_string(), "not a regular file");
  EXPECT_EQ(cs::import_wav(folder / (zero + ".wav")).error().to_string(), "not a regular file");
  // A folder gives the system's own error text and number, unlike the pipe and the device, which
  // have the reader's own message.
  EXPECT_EQ(cs::import_wav(folder / (sub + ".wav")).error().to_string(), "Is a directory (os error 21)");
}

TEST(ClipStore, DigestsThatAreNotDigestsNeverBecomePaths) {
  TempDir dir;
  const fs::path folder = dir / "project" / "melvo-audio";
  fs::create_directories(folder);
  // A correct WAV with one sample, so nothing but its name can keep it from being loaded in the
  // cases below.
  const Bytes valid = riff(concat({fmt_chunk(3, 1, 8000, 32), data_chunk(f32({0.5f}))}));
  write_bytes(dir / "secret.wav", valid);
  write_bytes(folder / (std::string(64, 'A') + ".wav"), valid);
  write_bytes(folder / (std::string(64, 'a') + ".wav"), valid);
  // From project/melvo-audio, "../../secret" leads to the secret.wav written above. The second
  // value is absolute, and joining an absolute path to a folder with / drops the folder. The third
  // names a file that does exist in the folder, but in capitals.
  for (const std::string& hash : {std::string("../../secret"), (dir / "secret").string(), std::string(64, 'A')}) {
    ms::Score s;
    s.add_track(clip_track({}, 44100));
    s.tracks[0].audio->hash = hash;
    cs::load_clips(s, folder);
    EXPECT_TRUE(s.tracks[0].audio->samples.empty()) << hash;
    EXPECT_EQ(s.tracks[0].audio->hash, hash);
  }
  ms::Score ok;
  ok.add_track(clip_track({}, 44100));
  // The counterpart: the same bytes under a lowercase name do load, so the empty results above
  // come from the names and not from the file.
  ok.tracks[0].audio->hash = std::string(64, 'a');
  cs::load_clips(ok, folder);
  EXPECT_EQ(ok.tracks[0].audio->samples.to_vector(), std::vector<float>{0.5f});
}

// With error_id set, the read must fail with that text and the samples and rate are ignored;
// without it, both must match exactly.
struct ReadCase {
  const char* name;
  Bytes file;
  std::optional<std::string> error_id;  // catalogue id of the expected failure
  std::vector<float> samples;
  std::uint32_t rate;
};

TEST(WavReader, CasesFromBytes) {
  const Bytes fmt16 = fmt_chunk(1, 1, 44100, 16);
  Bytes junk;
  put(junk, "LIST");
  put32(junk, 3);  // odd size: padded to 4
  junk.insert(junk.end(), {1, 2, 3, 0});
  // Declared size 15, padded to 16: the bits field lies in the padding and is read all the same.
  Bytes short_fmt;
  put(short_fmt, "fmt ");
  put32(short_fmt, 15);
  put16(short_fmt, 3);
  put16(short_fmt, 1);
  put32(short_fmt, 8000);
  put32(short_fmt, 32000);
  put16(short_fmt, 4);
  put16(short_fmt, 32);
  // Declared size 14: the walk goes on after 14 bytes, and the bits field is read from the next
  // chunk's id ("da"), an unsupported width.
  Bytes fmt14;
  put(fmt14, "fmt ");
  put32(fmt14, 14);
  put16(fmt14, 3);
  put16(fmt14, 1);
  put32(fmt14, 8000);
  put32(fmt14, 32000);
  // The body ends here, at 2 + 2 + 4 + 4 + 2 = 14 bytes. The two bytes that follow, 'd' and 'a',
  // then read in little-endian order as 0x6164, which is 24932 bits per sample.
  put16(fmt14, 4);

  // PCM16 is divided by 32767, so 32767 gives 1.0 and -32768 falls slightly below -1.0. Channels
  // are averaged: 0.5 and -0.25 give 0.125. A chunk needs its 8-byte header, so 12 + 7 = 19 bytes
  // hold none. A data size larger than the file is cut to what is there, as with 1000 declared and
  // 4 present. Rates from 1000 to 768000 are accepted, both ends included. Empty data is a valid
  // read here; import_wav is what refuses it.
  const std::vector<ReadCase> cases = {
      {"11 bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, "melvo-not-wav", {}, 0},
      {"not RIFF", concat({Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0}, Bytes{'W', 'A', 'V', 'E'}}), "melvo-not-wav", {}, 0},
      {"not WAVE", concat({Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0}, Bytes{'A', 'V', 'I', ' '}}), "melvo-not-wav", {}, 0},
      {"12-byte header only", riff({}), "melvo-no-data-chunk", {}, 0},
      {"19 bytes", riff(Bytes{'d', 'a', 't', 'a', 0, 0, 0}), "melvo-no-data-chunk", {}, 0},
      {"format only", riff(fmt16), "melvo-no-data-chunk", {}, 0},
      {"stereo 16-bit cancels",
       riff(concat({fmt_chunk(1, 2, 44100, 16), data_chunk(pcm16({32767, -32767}))})), std::nullopt, {0.0f}, 44100},
      {"stereo 16-bit mean",
       riff(concat({fmt_chunk(1, 2, 44100, 16), data_chunk(pcm16({16384, 16384}))})),
       std::nullopt,
       {16384.0f / 32767.0f},
       44100},
      {"mono 16-bit", riff(concat({fmt16, data_chunk(pcm16({32767, -32768, 0}))})), std::nullopt,
       {1.0f, -32768.0f / 32767.0f, 0.0f}, 44100},
      {"float stereo", riff(concat({fmt_chunk(3, 2, 48000, 32), data_chunk(f32({0.5f, -0.25f, 1.0f, 1.0f}))})),
       std::nullopt, {0.125f, 1.0f}, 48000},
      {"data past the end", riff(concat({fmt16, data_chunk(pcm16({100, 200}), 1000)})), std::nullopt,
       {100.0f / 32767.0f, 200.0f / 32767.0f}, 44100},
      {"trailing odd byte", riff(concat({fmt16, data_chunk(concat({pcm16({300}), Bytes{7}}))})), std::nullopt,
       {300.0f / 32767.0f}, 44100},
      {"partial stereo frame dropped",
       riff(concat({fmt_chunk(3, 2, 8000, 32), data_chunk(f32({0.5f, 0.5f, 0.75f}))})), std::nullopt, {0.5f}, 8000},
      {"other chunks and padding skipped", riff(concat({junk, fmt16, junk, data_chunk(pcm16({1000}))})),
       std::nullopt, {1000.0f / 32767.0f}, 44100},
      {"later data chunk wins",
       riff(concat({fmt16, data_chunk(pcm16({1})), data_chunk(pcm16({2, 3}))})), std::nullopt,
       {2.0f / 32767.0f, 3.0f / 32767.0f}, 44100},
      {"later format chunk wins",
       riff(concat({fmt16, fmt_chunk(3, 1, 8000, 32), data_chunk(f32({0.5f}))})), std::nullopt, {0.5f}, 8000},
      {"format size below 16 read all the same", riff(concat({short_fmt, data_chunk(f32({0.25f}))})), std::nullopt,
       {0.25f}, 8000},
      {"format size 14 reads the next chunk's id", riff(concat({fmt14, data_chunk(f32({0.25f}))})),
       "melvo-wav-unsupported", {}, 0},
      {"empty data", riff(concat({fmt16, data_chunk({})})), std::nullopt, {}, 44100},
      {"8-bit PCM", riff(concat({fmt_chunk(1, 1, 8000, 8), data_chunk(Bytes{1, 2, 3})})), "melvo-wav-unsupported",
       {}, 0},
      {"24-bit PCM", riff(concat({fmt_chunk(1, 1, 8000, 24), data_chunk(Bytes{1, 2, 3})})), "melvo-wav-unsupported",
       {}, 0},
      {"64-bit float", riff(concat({fmt_chunk(3, 1, 8000, 64), data_chunk(Bytes(8, 0))})), "melvo-wav-unsupported",
       {}, 0},
      {"extensible float", riff(concat({fmt_chunk(0xFFFE, 1, 8000, 32), data_chunk(f32({0.5f}))})),
       "melvo-wav-unsupported", {}, 0},
      {"no format chunk: rate 1 refused", riff(data_chunk(pcm16({5}))), "melvo-wav-unsupported", {}, 0},
      {"rate 999 refused", riff(concat({fmt_chunk(1, 1, 999, 16), data_chunk(pcm16({5}))})),
       "melvo-wav-unsupported", {}, 0},
      {"rate 1000 accepted", riff(concat({fmt_chunk(1, 1, 1000, 16), data_chunk(pcm16({5}))})), std::nullopt,
       {5.0f / 32767.0f}, 1000},
      {"rate 768000 accepted", riff(concat({fmt_chunk(3, 1, 768000, 32), data_chunk(f32({0.5f}))})), std::nullopt,
       {0.5f}, 768000},
      {"rate 768001 refused", riff(concat({fmt_chunk(3, 1, 768001, 32), data_chunk(f32({0.5f}))})),
       "melvo-wav-unsupported", {}, 0},
      {"chunk size near 4 GiB ends the walk",
       riff(concat({fmt16, data_chunk(pcm16({9})), Bytes{'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xFF, 0}})),
       std::nullopt, {9.0f / 32767.0f}, 44100},
  };
  TempDir dir;
  for (const ReadCase& c : cases) {
    const fs::path path = dir / "case.wav";
    write_bytes(path, c.file);
    const auto r = cs::read_f32_wav(path);
    if (c.error_id) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().kind, IoError::Kind::InvalidData) << c.name;
      EXPECT_EQ(r.error().to_string(), dolna_localize::t(*c.error_id)) << c.name;
    } else {
      // The message is evaluated only when the assertion fails, so r.error() is called only when
      // there is an error to ask for.
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
      // Floats are compared exactly, which works because the table computes its values with the
      // same single-precision division by 32767. A reader scaling in another way could differ in
      // the last bit.
      EXPECT_EQ(r->samples, c.samples) << c.name;
      EXPECT_EQ(r->sample_rate, c.rate) << c.name;
    }
  }
}

TEST(WavReader, CatalogueTexts) {
  // No locale is chosen here, so these are the texts of the one in force at start. The table above
  // compares only through catalogue ids, so a changed wording shows up here.
  EXPECT_EQ(dolna_localize::t("melvo-not-wav"), "no es un WAV");
  EXPECT_EQ(dolna_localize::t("melvo-no-data-chunk"), "sin chunk data");
  EXPECT_EQ(dolna_localize::t("melvo-wav-unsupported"), "formato WAV no soportado (esperaba f32 o PCM16)");
}

TEST(WavReader, MissingFileIsAnOsError) {
  TempDir dir;
  const auto r = cs::read_f32_wav(dir / "nope.wav");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoError::Kind::Os);
  EXPECT_EQ(r.error().to_string(), "No such file or directory (os error 2)");
}

TEST(WavReader, ReadsWhatSoxWritesAndSoxReadsClipFiles) {
  TempDir dir;
  const fs::path tone = dir / "tone.wav";
  // 0.1 seconds at 22050 Hz are 2205 frames. The sine is the same in both channels, so averaging
  // them keeps the peak near the 0.5 set by the volume; the tolerance covers rounding to 16 bits
  // and samples that miss the crest.
  ASSERT_TRUE(run_tool("sox", {"-n", "-r", "22050", "-c", "2", "-b", "16", tone.string(), "synth", "0.1", "sine",
                               "440", "vol", "0.5"})
                  .has_value())
      << "sox missing";
  const auto r = cs::read_f32_wav(tone);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(r->sample_rate, 22050u);
  EXPECT_EQ(r->samples.size(), 2205u);
  float peak = 0.0f;
  for (float s : r->samples) peak = std::max(peak, std::fabs(s));
  EXPECT_NEAR(peak, 0.5f, 0.01f);

  // The clip store's float files are ordinary WAVs to sox.
  auto clip = cs::import_wav(tone);
  ASSERT_TRUE(clip.has_value());
  ms::Score score;
  ms::Track t;
  t.audio = *clip;
  score.add_track(t);
  ASSERT_TRUE(cs::save_clips(score, dir / "melvo-audio").has_value());
  const fs::path file = dir / "melvo-audio" / (*score.tracks[0].audio->hash + ".wav");
  const auto info = run_tool("soxi", {file.string()});
  ASSERT_TRUE(info.has_value());
  // The texts are matched with soxi's own column spacing. The sample count is still 2205, now in
  // one channel, and 25-bit is what soxi reports for 32-bit floats.
  EXPECT_NE(info->find("Channels       : 1"), std::string::npos) << *info;
  EXPECT_NE(info->find("Sample Rate    : 22050"), std::string::npos) << *info;
  EXPECT_NE(info->find("Precision      : 25-bit"), std::string::npos) << *info;
  EXPECT_NE(info->find("32-bit Floating Point PCM"), std::string::npos) << *info;
  EXPECT_NE(info->find("2205 samples"), std::string::npos) << *info;
}

TEST(ImportWav, MakesAFreshClip) {
  TempDir dir;
  write_bytes(dir / "v.wav", riff(concat({fmt_chunk(3, 1, 16000, 32), data_chunk(f32({0.1f, 0.2f}))})));
  const auto clip = cs::import_wav(dir / "v.wav");
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->samples.to_vector(), (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(clip->sample_rate, 16000u);
  // The digest is left to save_clips, so a clip just imported has none yet.
  EXPECT_FALSE(clip->hash.has_value());
  EXPECT_FALSE(clip->backup.has_value());
  EXPECT_EQ(clip->start_beat, 0.0f);
  EXPECT_EQ(clip->pitch_semitones, 0.0f);
  EXPECT_EQ(clip->formant_semitones, 0.0f);

  write_bytes(dir / "empty.wav", riff(concat({fmt_chunk(1, 1, 44100, 16), data_chunk({})})));
  // The reader accepts a data chunk of zero bytes, as its table shows, so this refusal is
  // import_wav's own. The three-byte file below fails in the reader, and its error comes through
  // unchanged.
  const auto empty = cs::import_wav(dir / "empty.wav");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().to_string(), "WAV vacío");
  EXPECT_EQ(empty.error().kind, IoError::Kind::InvalidData);

  write_bytes(dir / "bad.wav", Bytes{1, 2, 3});
  EXPECT_EQ(cs::import_wav(dir / "bad.wav").error().to_string(), "no es un WAV");
}

}  // namespace

namespace {

TEST(WavReader, FilesWrittenBySox) {
  const fs::path data = MELVO_TEST_DATA_DIR;
  // 16-bit stereo: 220 frames, each the mean of its two channels.
  const auto stereo = cs::read_f32_wav(data / "stereo16.wav");
  ASSERT_TRUE(stereo.has_value()) << stereo.error().to_string();
  EXPECT_EQ(stereo->sample_rate, 22050u);
  EXPECT_EQ(stereo->samples.size(), 220u);
  // Float mono with an 18-byte format chunk and a "fact" chunk before the data.
  const auto mono = cs::read_f32_wav(data / "mono_float.wav");
  ASSERT_TRUE(mono.has_value()) << mono.error().to_string();
  EXPECT_EQ(mono->sample_rate, 8000u);
  ASSERT_EQ(mono->samples.size(), 80u);
  // The same samples as sox's own decoding of the file.
  TempDir dir;
  ASSERT_TRUE(run_tool("sox", {(data / "mono_float.wav").string(), "-t", "f32", (dir / "raw.f32").string()}));
  const Bytes raw = read_bytes(dir / "raw.f32");
  // The raw output has no header: 80 samples of 4 bytes, 320 bytes in all. A short file would make
  // the copies below read past the end.
  ASSERT_EQ(raw.size(), 80u * 4u);
  for (std::size_t i = 0; i < 80; ++i) {
    float v;
    // Copying the bytes avoids reading a float through a byte pointer. The values must be equal to
    // the bit pattern's number, since mono float samples need neither scaling nor averaging.
    std::memcpy(&v, raw.data() + 4 * i, 4);
    EXPECT_EQ(mono->samples[i], v) << i;
  }
  // The bytes alone decode the same as the file.
  const Bytes bytes = read_bytes(data / "mono_float.wav");
  // mono is already known to hold a value, so this equality cannot be met by two equal errors.
  EXPECT_EQ(cs::decode_wav(bytes), mono);
}

}  // namespace
