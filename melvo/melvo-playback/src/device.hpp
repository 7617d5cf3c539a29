#pragma once
// The audio device library (SDL's audio subsystem) as the player and the recorder use it.
#include <SDL2/SDL.h>

#include <string>

namespace melvo_playback::device {

// Starts the audio subsystem for one stream (counted; every success needs one quit()). The
// system sound library's own diagnostics are silenced first: a machine without sound must not
// fill the terminal with them.
bool init();
void quit();

// The default device's configuration. Drivers that cannot tell it accept any configuration; they
// get 48000 Hz, stereo, 32-bit float.
SDL_AudioSpec default_spec(bool capture);

// The sample format's short name: "I8", "U8", "I16", "U16", "I32", "F32", with "BE"/"LE" added
// when its byte order is not the machine's.
std::string format_name(SDL_AudioFormat format);

// True once the opened device has stopped on its own (unplugged, server gone).
bool stopped(SDL_AudioDeviceID device);

}  // namespace melvo_playback::device
