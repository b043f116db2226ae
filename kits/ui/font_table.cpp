#include "kits/ui/font_table.h"

#include <algorithm>
#include <utility>

namespace DuiLib {
namespace {

// The character height at the scale, rounded down. Glyphs are as wide as the
// height makes them while boxes scale exactly, so a text that fits its box
// at 96 DPI fits it at every scale only with the height not rounded up: 14
// units at 125 % are 17 pixels (not 18) in a box 1.25 times as wide.
int ScaledHeight(int units, const UiScale& scale) {
  if (units <= 0) return scale.ToDevice(units);
  return std::max(1, units * scale.dpi() / UiScale::kLayoutDpi);
}

HFONT MakeFont(const FontDefinition& definition, const UiScale& scale) {
  // A negative height asks for the character (em) height in pixels;
  // grey-scale smoothing keeps the text's coverage usable as alpha.
  return CreateFontW(-ScaledHeight(definition.size, scale), 0, 0, 0, definition.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                     FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, definition.face.c_str());
}

}  // namespace

FontTable::~FontTable() { Clear(); }

FontTable::FontTable(FontTable&& other) noexcept
    : fonts_(std::exchange(other.fonts_, {})), scale_(std::exchange(other.scale_, UiScale())) {}

FontTable& FontTable::operator=(FontTable&& other) noexcept {
  if (this != &other) {
    Clear();
    fonts_ = std::exchange(other.fonts_, {});
    scale_ = std::exchange(other.scale_, UiScale());
  }
  return *this;
}

void FontTable::Clear() {
  for (auto& [id, entry] : fonts_) DeleteObject(entry.font);
  fonts_.clear();
}

bool FontTable::Add(int id, const FontDefinition& definition) {
  HFONT font = MakeFont(definition, scale_);
  if (!font) return false;
  auto [entry, inserted] = fonts_.try_emplace(id);
  if (!inserted) DeleteObject(entry->second.font);
  entry->second = Entry{definition, font};
  return true;
}

void FontTable::SetScale(const UiScale& scale) {
  if (scale.dpi() == scale_.dpi()) return;
  scale_ = scale;
  for (auto& [id, entry] : fonts_) {
    HFONT font = MakeFont(entry.definition, scale_);
    if (!font) continue;
    DeleteObject(entry.font);
    entry.font = font;
  }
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
