// The configuration record keeps the fields every host fills in first, in
// their order (the library's additions come after them): a host built with
// designated or positional initialisers fills the fields it means to.
#include "report/trovel_config.h"

#include <gtest/gtest.h>

TEST(TrovelConfigRecord, ItsFieldsComeInTheirOrder) {
  // Designated initialisers compile only in the order of the declarations.
  const TrovelConfig named{.app_key = "KEY",
                           .upload_type = 2,
                           .reserved1 = "r1",
                           .reserved2 = "r2",
                           .reserved3 = "r3",
                           .debug = true,
                           .db_path = "db",
                           .enable_storage = false,
                           .stop_timeout_ms = 5};
  // Positional ones land in these fields only while no other stands among them.
  const TrovelConfig positional{"KEY", 2, "r1", "r2", "r3", true, "db", false, 5};
  for (const TrovelConfig* config : {&named, &positional}) {
    EXPECT_EQ(config->app_key, "KEY");
    EXPECT_EQ(config->upload_type, 2);
    EXPECT_EQ(config->reserved1, "r1");
    EXPECT_EQ(config->reserved2, "r2");
    EXPECT_EQ(config->reserved3, "r3");
    EXPECT_TRUE(config->debug);
    EXPECT_EQ(config->db_path, "db");
    EXPECT_FALSE(config->enable_storage);
    EXPECT_EQ(config->stop_timeout_ms, 5);
    // The rest keep their defaults.
    EXPECT_EQ(config->collection_host, Trovel::kCollectionHost);
    EXPECT_FALSE(config->user_files_scope);
  }
}
