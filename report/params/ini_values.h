// The two persistent values every event carries: the log id, a counter kept
// per executable in the log-id INI file and raised by each event, and the
// sequence time, which the library only reads from the sequence-time INI
// file. Both default to "0" when their file, section or key is missing.
#pragma once

#include <string>

namespace Trovel {

// The counter of the running executable's section, raised by one; read,
// raised and written back in one locked step, so no two events get the
// same value.
std::wstring GetNextLogId();
std::wstring GetSeqTime();

// GetNextLogId on a given file and section.
std::wstring NextLogIdIn(const std::wstring& file, const std::wstring& section);

}  // namespace Trovel
