/*
 * Gives an I/O error's text: the system's wording for an Os error, otherwise the stored message.
 */
#include "melvo_synth/io_error.hpp"

#include <base/fs.hpp>

namespace melvo_synth {

std::string IoError::to_string() const {
  return kind == Kind::Os ? base::error_text(code) : message;
}

}  // namespace melvo_synth
