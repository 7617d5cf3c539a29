// The player and the recorder on real devices of the audio library: its "disk" driver writes the
// exact output to a file and reads capture input from one; a driver that does not exist stands
// for a machine without sound. Each case sets its driver itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <melvo_playback/player.hpp>
#include <melvo_playback/recorder.hpp>

namespace {

using namespace melvo_playback;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("melvo-playback-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

void use_disk_driver(const fs::path& out, const fs::path& in) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
}

std::vector<float> read_floats(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<float> v(fs::file_size(path) / sizeof(float));
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  return v;
}

// A stereo buffer whose frame i holds ((i + 1) / 4096, −(i + 1) / 4096).
AudioBuffer stereo_ramp(std::size_t frames, std::uint32_t rate) {
  AudioBuffer b{std::vector<float>(2 * frames), rate, 2};
  for (std::size_t i = 0; i < frames; ++i) {
    b.samples[2 * i] = static_cast<float>(i + 1) / 4096.0f;
    b.samples[2 * i + 1] = -static_cast<float>(i + 1) / 4096.0f;
  }
  return b;
}

// The buffer frames a stereo float device file holds, in order, with the silence around them
// removed; −1 marks a silent frame between sounding ones, −2 a frame that is no buffer frame.
std::vector<long> played_frames(const std::vector<float>& out) {
  std::vector<long> frames;
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    const float l = out[i];
    const float r = out[i + 1];
    if (l == 0.0f && r == 0.0f) {
      frames.push_back(-1);
      continue;
    }
    const long k = std::lround(l * 4096.0f) - 1;
    frames.push_back(r == -l && static_cast<float>(k + 1) / 4096.0f == l ? k : -2);
  }
  while (!frames.empty() && frames.back() == -1) frames.pop_back();
  std::size_t first = 0;
  while (first < frames.size() && frames[first] == -1) ++first;
  return {frames.begin() + static_cast<std::ptrdiff_t>(first), frames.end()};
}

template <class F>
bool wait_for(F done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(DiskPlayback, TheFileHoldsExactlyThePlayedFrames) {
  TempDir dir;
  use_disk_driver(dir / "out.raw", dir / "in.raw");
  {
    auto player = Player::open();
    ASSERT_TRUE(player) << player.error().to_string();
    EXPECT_EQ(player->sample_rate, 48000u);
    EXPECT_EQ(player->channels, 2);
    EXPECT_FALSE(player->is_playing());
    player->play_from(stereo_ramp(3000, player->sample_rate), 1000);
    // No check of is_playing() here: this driver plays as fast as it can, so on a busy machine the
    // 2000 frames can be over before this thread runs again. That the flag is set at once is the
    // engine's own test.
    ASSERT_TRUE(wait_for([&] { return !player->is_playing(); }));
    EXPECT_EQ(player->position_frames(), 0u);
    EXPECT_EQ(player->position_seconds(), 0.0f);
  }
  const auto frames = played_frames(read_floats(dir / "out.raw"));
  std::vector<long> want;
  for (long i = 1000; i < 3000; ++i) want.push_back(i);
  EXPECT_EQ(frames, want);
}

TEST(DiskPlayback, LoopRegionRepeatsUntilStop) {
  TempDir dir;
  use_disk_driver(dir / "out.raw", dir / "in.raw");
  {
    auto player = Player::open();
    ASSERT_TRUE(player) << player.error().to_string();
    player->play_with(stereo_ramp(3000, player->sample_rate),
                      PlayOpts{std::pair<std::uint64_t, std::uint64_t>{1000, 2000}, 0});
    // Wait until the loop has come round a few times: the position falls back below its last value.
    std::uint64_t last = 0;
    int wraps = 0;
    ASSERT_TRUE(wait_for([&] {
      const std::uint64_t p = player->position_frames();
      if (p < last) ++wraps;
      last = p;
      EXPECT_LE(p, 2000u);
      return wraps >= 3;
    }));
    EXPECT_TRUE(player->is_playing());
    player->stop();
    EXPECT_FALSE(player->is_playing());
    ASSERT_TRUE(wait_for([&] { return player->position_frames() == 0; }));
  }
  const auto frames = played_frames(read_floats(dir / "out.raw"));
  ASSERT_GT(frames.size(), 2000u + 2 * 1000u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const long want = i < 2000 ? static_cast<long>(i) : 1000 + static_cast<long>((i - 2000) % 1000);
    ASSERT_EQ(frames[i], want) << i;
  }
}

TEST(DiskPlayback, ANewPlayReplacesTheOldOne) {
  TempDir dir;
  use_disk_driver(dir / "out.raw", dir / "in.raw");
  {
    auto player = Player::open();
    ASSERT_TRUE(player);
    player->play_loop(stereo_ramp(500, 48000), 0, 500);
    ASSERT_TRUE(wait_for([&] { return player->position_frames() > 100; }));
    player->play(stereo_ramp(800, 48000));
    ASSERT_TRUE(wait_for([&] { return !player->is_playing(); }));
  }
  const auto frames = played_frames(read_floats(dir / "out.raw"));
  // The tail of what was played is the whole second buffer from its first frame.
  ASSERT_GE(frames.size(), 800u);
  for (std::size_t i = 0; i < 800; ++i) ASSERT_EQ(frames[frames.size() - 800 + i], static_cast<long>(i)) << i;
}

TEST(DiskCapture, TheTakeHoldsTheInputFile) {
  TempDir dir;
  // Stereo float frames (a, b): the take holds (a + b) / 2.
  const std::size_t n = 20000;
  std::vector<float> input(2 * n);
  std::vector<float> want(n);
  for (std::size_t i = 0; i < n; ++i) {
    input[2 * i] = static_cast<float>(i % 1000) / 1000.0f;
    input[2 * i + 1] = 0.25f;
    want[i] = (input[2 * i] + input[2 * i + 1]) * 0.5f;
  }
  {
    std::ofstream f(dir / "in.raw", std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * sizeof(float)));
  }
  use_disk_driver(dir / "out.raw", dir / "in.raw");
  auto recorder = recorder::Recorder::start();
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  EXPECT_EQ(recorder->sample_rate, 48000u);
  ASSERT_TRUE(wait_for([&] { return recorder->captured() >= n + 4096; }));
  EXPECT_GT(recorder->seconds(), 0.0f);
  EXPECT_GE(recorder->level(), 0.0f);
  auto [samples, rate] = std::move(*recorder).finish();
  EXPECT_EQ(rate, 48000u);
  ASSERT_GE(samples.size(), n);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(samples[i], want[i]) << i;
  for (std::size_t i = n; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0.0f) << i;  // input ended
}

TEST(NoDevice, OpenAndStartFailQuietly) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  testing::internal::CaptureStderr();
  auto player = Player::open();
  auto recorder = recorder::Recorder::start();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(player);
  EXPECT_EQ(player.error().to_string(), "no hay dispositivo de audio de salida");
  ASSERT_FALSE(recorder);
  EXPECT_EQ(recorder.error().to_string(), "no hay dispositivo de captura (micrófono)");
}

TEST(NoDevice, SystemSoundLibraryStaysQuiet) {
  // On a machine without a sound card the system library has much to say; none of it may reach
  // the terminal. With a card the device simply opens.
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  testing::internal::CaptureStderr();
  {
    auto player = Player::open();
    if (!player) {
      const bool known = std::holds_alternative<OpenError::NoDevice>(player.error().kind) ||
                         std::holds_alternative<OpenError::Backend>(player.error().kind);
      EXPECT_TRUE(known);
    }
    auto recorder = recorder::Recorder::start();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(OpenErrorText, Texts) {
  EXPECT_EQ(OpenError{OpenError::NoDevice{}}.to_string(), "no hay dispositivo de audio de salida");
  EXPECT_EQ(OpenError{OpenError::NoConfig{}}.to_string(), "el dispositivo no expone configuraciones de salida");
  EXPECT_EQ(OpenError{OpenError::Backend{"formato I8 no soportado"}}.to_string(),
            "backend de audio: formato I8 no soportado");
}

}  // namespace
