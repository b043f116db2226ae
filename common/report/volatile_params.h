// The per-report getters: report parameters that can change while the
// installer runs, or are costly, computed when the reporting library builds
// an event (on the reporting thread). The pure parts are separate so tests
// can give them the inputs a machine would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/cpu_info.h"
#include "report/trovel_types.h"

namespace param {

// Registers every getter, replacing one of the same key.
void InitVolatileParams(ParamGetterMap& params);
// The four identifier getters (v36, guid, nolv40, nolv32). With the Nolv
// switch (which nothing turns on) the stored Nolv values replace the Vesko
// identifier and the device identifier.
void InitVeskoNolvGuid(ParamGetterMap& params, bool nolv_switch = false);

// The Vesko identifier, asked again while it is empty.
std::string GetVeskoId();
// The instruction sum of the processor, once per process.
std::string GetCpuSpecialInstruction();
std::string GetDpi();
std::string GetScreenInch();

// AVX adds 1, AVX2 10 (leaf 7 is read only when the processor reports it),
// AES 100, MOVBE 1000.
uint32_t CpuSpecialInstructionFrom(const CpuidReader& cpuid);
// A stored "CurrentDpi" text as it stands; else the screen's logical pixels
// per inch over 96, two decimals (0.00 without a screen).
std::string DpiText(const std::string& stored_dpi, std::optional<int> logical_pixels_x);
// The diagonal in inches, one decimal, from the screen's size in millimetres.
std::string ScreenInchText(int width_mm, int height_mm);
// The available physical memory in MiB followed by "MB"; "DEFAULT_VALUE"
// when Windows did not tell.
std::string MemoryAvailText(std::optional<uint64_t> available_bytes);
// A registry state with -2 for "never written": "" for that, else the number.
std::string StateText(int64_t state);

}  // namespace param
