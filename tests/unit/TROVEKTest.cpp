#include <gtest/gtest.h>

#include "TROVEK/TROVEK.h"

TEST(TROVEKConstruction, ConstructsWithDefaults)
{
  TROVEK* plug = new TROVEK(IPlugInstanceInfo{});
  EXPECT_EQ(plug->NParams(), 18);
  EXPECT_EQ(plug->GetParam(kMidSide)->Value(), 1.0);
  plug->release();
}
