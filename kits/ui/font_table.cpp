#include "kits/ui/font_table.h"

#include <utility>

namespace DuiLib {

FontTable::~FontTable() { Clear(); }

FontTable::FontTable(FontTable&& other) noexcept : fonts_(std::exchange(other.fonts_, {})) {}

FontTable& FontTable::operator=(FontTable&& other) noexcept {
  if (this != &other) {
    Clear();
    fonts_ = std::exchange(other.fonts_, {});
  }
  return *this;
}

void FontTable::Clear() {
  for (auto& [id, entry] : fonts_) DeleteObject(entry.font);
  fonts_.clear();
}

bool FontTable::Add(int id, const FontDefinition& definition) {
  // A negative height asks for the character (em) height in pixels;
  // grey-scale smoothing keeps the text's coverage usable as alpha.
  HFONT font = CreateFontW(-definition.size, 0, 0, 0, definition.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, definition.face.c_str());
  if (!font) return false;
  auto [entry, inserted] = fonts_.try_emplace(id);
  if (!inserted) DeleteObject(entry->second.font);
  entry->second = Entry{definition, font};
  return true;
}

HFONT FontTable::Get(int id) const {
  const auto found = fonts_.find(id);
  return found != fonts_.end() ? found->second.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

const FontDefinition* FontTable::Definition(int id) const {
  const auto found = fonts_.find(id);
  return found != fonts_.end() ? &found->second.definition : nullptr;
}

}  // namespace DuiLib
