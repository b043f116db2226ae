// Every test of the library's program starts as a host with its own rights
// would have set it up: its scope handed over, and in the library's
// configuration. What the library does without a scope is shown through its
// host program (trovel_client_e2e_test.cpp), whose processes start without.
#include <gtest/gtest.h>

#include "report/tests/own_rights_scope.h"
#include "report/trovel_config.h"

namespace {

class OwnRightsEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    Trovel::LibraryConfig().user_files_scope = Trovel::OwnRightsScope();
    Trovel::SetUserFilesScope(Trovel::OwnRightsScope());
  }
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new OwnRightsEnvironment);

}  // namespace
