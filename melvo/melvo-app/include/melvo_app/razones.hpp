#pragma once
// Reasons of failed reads in the reader's language, for the window: the error values keep their
// own texts (standard error, files and tests rely on them); these are what the window shows.
#include <string>

#include <base/json.hpp>

namespace melvo_app::razones {

// The JSON reader's reason in the current locale's words, with the line and column at which
// reading stopped (none for an error without a place). A reason the catalogues do not word is
// the error's own text.
std::string razon_json(const base::json::Error& error);

}  // namespace melvo_app::razones
