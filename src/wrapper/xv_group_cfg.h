// The support group in the maker's messenger that the installer's boxes
// offer: its number and join link, built in until the recall service's
// values replace them.
#pragma once

#include <string>

struct XVGroupCfg {
  std::string xv_number = "731954260";
  std::string xv_group_link =
      "http://grp.xv.im/cgi-bin/zr/qr?_wv=1027&k=Hq2W-mTbnRxeLadkuVp84cZsPfoNg7Ey"
      "&authKey=Q3mXPZK8RJTNWCE%2BHyq%2FdWsuRbjMA71L9PeT4HnXqdkz%2B6VABhCEkxruNSoPfGvT&noverify=0&group_code=731954260";
};
