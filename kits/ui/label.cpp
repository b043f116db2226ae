/*
 * Stores the label's "align", "valign" and "wordbreak" attributes in its text style and passes
 * every other name to Control::SetAttribute. A known name with an unreadable value returns false
 * and leaves the style unchanged.
 */
#include "kits/ui/label.h"

#include "kits/ui/attribute_values.h"

namespace DuiLib {

bool Label::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "align") {
    if (value == "left") {
      text_style_.align = TextStyle::Align::kLeft;
    } else if (value == "center") {
      text_style_.align = TextStyle::Align::kCenter;
    } else if (value == "right") {
      text_style_.align = TextStyle::Align::kRight;
    } else {
      return false;
    }
  } else if (name == "valign") {
    // Only these two values are accepted; "center" stores top as false.
    if (value != "top" && value != "center") return false;
    text_style_.top = value == "top";
  } else if (name == "wordbreak") {
    const auto flag = ParseBool(value);
    if (!flag) return false;
    text_style_.word_break = *flag;
  } else {
    return Control::SetAttribute(name, value);
  }
  return true;
}

}  // namespace DuiLib
