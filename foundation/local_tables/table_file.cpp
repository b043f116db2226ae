/*
 * Builds the TableFile for a named product table, filling both folders only when the application
 * data place is found.
 */
#include "foundation/local_tables/table_file.h"

#include "foundation/local_tables/local_table_names.h"
#include "foundation/multi_inst.h"

TableFile ProductTableFile(std::wstring_view name) {
  TableFile file;
  file.name = name;
  if (const std::optional<AppDataPlace> place = GetAppDataPlace(local_tables::kDbFolder)) {
    file.user_folder = place->user_folder;
    file.sub_path = place->sub_path;
  }
  return file;
}
