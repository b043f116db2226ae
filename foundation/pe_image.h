// Recognising a Windows executable image in memory before it is put where a
// program of the product will load it: the DOS and PE headers must be whole
// and consistent and name the expected processor.
#pragma once

#include <cstdint>
#include <string_view>

// True when `bytes` hold an executable PE image for `machine`
// (IMAGE_FILE_MACHINE_*): "MZ" header, "PE\0\0" signature inside the data,
// the machine, the executable-image flag, the optional header's magic that
// goes with the machine's word size, and a section table inside the data.
bool IsPeImageForMachine(std::string_view bytes, uint16_t machine);
