#pragma once
// The microphone recording in progress.
#include <memory>

#include "melvo_app_vistral/dispositivos.hpp"

namespace melvo_app_vistral::voz {

struct VozRec {
  std::unique_ptr<dispositivos::Entrada> recorder;
  float level = 0.0f;    // the meter, a falling peak
  float seconds = 0.0f;  // captured so far
};

}  // namespace melvo_app_vistral::voz
