// Which of five known security products are installed, as a decimal number
// whose digits are flags ("Halvex" units, "360" tens, "金山" hundreds, "瑞星"
// thousands, "火绒" ten-thousands). Only the store's process asks Windows
// Security Center (through WMI) and stores the number machine-wide as
// "SecuritySoftwareType"; every other process, the installer among them, only
// reads the stored number.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The display names of the antivirus products Security Center lists, in
// WMI's order; empty when any step fails (under Wine the namespace is
// missing).
std::vector<std::wstring> SecurityProductNames();

// The sum of the vendor codes found in the names: each name counts for the
// first vendor key (in the table's order, case-sensitive) that it contains,
// and each vendor counts once.
int SumSecurityVendorCodes(const std::vector<std::wstring>& names);

// Computes the sum from Security Center and stores it (0 also when the query
// failed).
void DetectSecuritySoftware();

// The stored sum, 0 while none is stored. In the store's process the first
// call starts the detection on a detached thread, without waiting for it.
// Once a stored value was found it is kept for the process.
int GetSecuritySoftwareType();

// Tests stand in for Security Center's list here; an empty function restores
// the WMI query.
void SetSecurityProductSourceForTesting(std::function<std::vector<std::wstring>()> source);
