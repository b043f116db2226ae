// What the toolkit's tests share: the installer's skin package, which the
// test program carries as the installer does, the layouts from the source
// tree, and where the tests leave files to look at.
#pragma once

#include <string>

#include "kits/ui/layout_builder.h"

namespace ui_test {

// Hands the program's skin package (resource 102, "ZIPRES") to the
// toolkit, as the installer's start-up does.
bool LoadTestSkin();

// A layout of resources/skin, built and laid out at its window size (or
// the size given).
DuiLib::BuiltLayout BuildSourceLayout(const std::string& file, SIZE size = {});
// Lays the tree out again after the test changed it.
void Relayout(DuiLib::BuiltLayout& layout, SIZE size = {});

// A path in the test build folder for files the tests leave behind.
std::wstring OutputPath(const std::wstring& file_name);

}  // namespace ui_test
