// The fonts a layout defines, by id: face, pixel size and weight. Owns the
// GDI fonts it creates; an id the layout does not define gives the system's
// default GUI font.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace DuiLib {

struct FontDefinition {
  std::wstring face;
  int size = 12;  // pixels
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

 private:
  void Clear();

  struct Entry {
    FontDefinition definition;
    HFONT font = nullptr;
  };
  std::map<int, Entry> fonts_;
};

}  // namespace DuiLib
