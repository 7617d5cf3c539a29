#pragma once
// The key and input-method events the editor state takes: the toolkit's own input records.
#include "vistral_entrada/entrada.hpp"

namespace vistral_widget_text_editor::entrada {

using vistral_entrada::Caracter;
using vistral_entrada::ImeCommit;
using vistral_entrada::ImeDisabled;
using vistral_entrada::ImeEnabled;
using vistral_entrada::ImeEvent;
using vistral_entrada::ImePreedit;
using vistral_entrada::KeyEvent;
using vistral_entrada::Modifiers;
using vistral_entrada::Nombrada;
using vistral_entrada::Tecla;
using vistral_entrada::TeclaNombrada;

}  // namespace vistral_widget_text_editor::entrada
