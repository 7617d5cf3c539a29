#pragma once
// The section-edit dialog's form.
#include <cstddef>
#include <string_view>

#include <vistral_widget_text_input/state.hpp>

namespace melvo_app_vistral::secedit {

struct SectionEditForm {
  vistral_widget_text_input::TextInputState name;
  std::size_t index = 0;  // the section marker in the score

  // The form for one section: its current name in a fresh field.
  static SectionEditForm make(std::size_t index, std::string_view name) {
    SectionEditForm form;
    form.name.set_text(name);
    form.index = index;
    return form;
  }
};

}  // namespace melvo_app_vistral::secedit
