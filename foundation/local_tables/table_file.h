// Where one of the product's local tables lies: the file `name` in the folder
// `sub_path` below the user's folder `user_folder` (the roaming application
// data). The user can change everything below that folder while the
// installer runs elevated, so a table is opened only through a hold of the
// whole chain from the user's folder down (HoldFolderBelow): a link planted
// at "Morvale", "Pellora" or "db" is refused, not followed.
#pragma once

#include <string>
#include <string_view>

struct TableFile {
  std::wstring user_folder;  // taken wherever it lies (a moved profile is fine)
  std::wstring sub_path;     // names separated by "\"
  std::wstring name;
};

// `name` in the product's "db" folder: "Morvale\Pellora\db" below the user's
// roaming folder. An empty user's folder when the roaming folder cannot be
// read, or the product's folder does not lie below it; opening then fails.
TableFile ProductTableFile(std::wstring_view name);
