// Tests that use the product's real registry key and data folder: the
// product settings point at "Pellora", the data folder at a fresh temporary
// folder, and what the test wrote under the product key is removed after it.
// Test programs using it hold the ctest resource lock "product_registry".
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "tests/support/process_runner.h"

class ProductRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    MultiInst::Instance().Init(L"Pellora");
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().product_key());
    RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, MultiInst::Instance().product_key());
    data_folder_ = test_support::MakeTempFolder(L"product-data");
    RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().product_key(), L"PelloraData",
                   data_folder_.wstring());
  }
  void TearDown() override {
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().product_key());
    RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, MultiInst::Instance().product_key());
  }
  const std::filesystem::path& data_folder() const { return data_folder_; }

 private:
  std::filesystem::path data_folder_;
};
