// The floor of a first frame: the least a program can do to show a window of the main window's
// size on SDL's window surface. It writes the same timing mark as the toolkit just before its
// first present ("[vistral-timing] primer-present epoch_ms=…" on standard error), so a start of
// this program and a start of the application are measured the same way; then it waits for its
// window to be closed or for SIGTERM.
#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_term(int) { g_stop = 1; }

std::int64_t epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
  std::signal(SIGTERM, on_term);
  // A plain framebuffer, as the toolkit asks for: trying an accelerated one first costs a GL
  // driver's start-up.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "window_floor: %s\n", SDL_GetError());
    return 3;
  }
  SDL_Window* window = SDL_CreateWindow("window floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1200, 640, 0);
  if (window == nullptr) {
    std::fprintf(stderr, "window_floor: %s\n", SDL_GetError());
    return 3;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) {
    std::fprintf(stderr, "window_floor: %s\n", SDL_GetError());
    return 3;
  }
  // The application's background colour, so both first frames cover the same pixels.
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x0E, 0x10, 0x16));
  std::fprintf(stderr, "[vistral-timing] primer-present epoch_ms=%lld\n", static_cast<long long>(epoch_ms()));
  std::fflush(stderr);
  SDL_UpdateWindowSurface(window);
  while (g_stop == 0) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 100) == 0) continue;
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) SDL_UpdateWindowSurface(window);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
