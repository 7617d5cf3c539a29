#pragma once
// The width log at a path of the caller's choosing, so tests can write it in a folder of their
// own. Not part of the public interface.
#include <string>

namespace vistral_widget_text_input::rico::detail {

inline constexpr const char* kJitterLog = "/tmp/vistral-input-jitter.log";

void avisar_ancho_inestable_en(const std::string& path, float first, float second);

}  // namespace vistral_widget_text_input::rico::detail
