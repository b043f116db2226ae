// The support group in the maker's messenger: its number and join link, built
// in and replaceable at run time by the recall service. The main window
// fetches them once on a background thread and hands them to its boxes.
#pragma once

#include <string>

struct XVGroupCfg {
  // The built-in number and link.
  XVGroupCfg();

  std::string xv_number;      // decimal
  std::string xv_group_link;  // opens the group's join page in the messenger
};

// Asks the recall service at `url` for the settings of `scene` ("unkown"
// when empty).
// Never fails: what the answer does not give keeps its built-in value; a
// value read before a JSON error stays replaced. Errors are logged.
XVGroupCfg FetchXVGroupCfg(const std::string& scene, const std::string& url);
