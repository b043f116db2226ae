// The fonts a layout defines, by id: face, size and weight. Owns the GDI
// fonts it creates, made for the scale the window is drawn at; an id the
// layout does not define gives the system's default GUI font.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "kits/ui/ui_scale.h"

namespace DuiLib {

struct FontDefinition {
  std::wstring face;
  int size = 12;  // character height in layout units (pixels at 96 DPI)
  bool bold = false;
};

class FontTable {
 public:
  FontTable() = default;
  ~FontTable();
  FontTable(FontTable&& other) noexcept;
  FontTable& operator=(FontTable&& other) noexcept;
  FontTable(const FontTable&) = delete;
  FontTable& operator=(const FontTable&) = delete;

  // False when the font cannot be created; a repeated id replaces the first.
  bool Add(int id, const FontDefinition& definition);
  HFONT Get(int id) const;
  const FontDefinition* Definition(int id) const;

  // Makes every font again for that scale (a window's, when it takes the
  // table), their heights rounded down so text keeps fitting boxes that
  // scale exactly; fonts that cannot be made keep their previous size.
  void SetScale(const UiScale& scale);
  const UiScale& scale() const { return scale_; }

 private:
  void Clear();

  struct Entry {
    FontDefinition definition;
    HFONT font = nullptr;
  };
  std::map<int, Entry> fonts_;
  UiScale scale_;
};

}  // namespace DuiLib
