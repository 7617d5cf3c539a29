#include "device.hpp"

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#include <fmt/format.h>

namespace melvo_playback::device {

namespace {

// The ALSA library prints its configuration errors (no card, unknown PCM) straight to standard
// error unless a handler is installed. SDL loads it on demand, so install a silent handler in the
// same library instance before SDL does.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) set(quiet_alsa);
    // The library stays loaded for the rest of the run so the handler does too.
  });
}

}  // namespace

bool init() {
  silence_alsa();
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void quit() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

SDL_AudioSpec default_spec(bool capture) {
  SDL_AudioSpec desc{};
  char* name = nullptr;
  if (SDL_GetDefaultAudioInfo(&name, &desc, capture ? 1 : 0) == 0 && desc.freq > 0 && desc.channels > 0) {
    SDL_free(name);
    return desc;
  }
  desc = SDL_AudioSpec{};
  desc.freq = 48000;
  desc.channels = 2;
  desc.format = AUDIO_F32SYS;
  return desc;
}

std::string format_name(SDL_AudioFormat format) {
  std::string name = fmt::format("{}{}", SDL_AUDIO_ISFLOAT(format) ? 'F' : (SDL_AUDIO_ISSIGNED(format) ? 'I' : 'U'),
                                 SDL_AUDIO_BITSIZE(format));
  const bool big = SDL_AUDIO_ISBIGENDIAN(format);
  if (SDL_AUDIO_BITSIZE(format) > 8 && big != (SDL_BYTEORDER == SDL_BIG_ENDIAN)) name += big ? "BE" : "LE";
  return name;
}

bool stopped(SDL_AudioDeviceID device) { return SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED; }

}  // namespace melvo_playback::device
