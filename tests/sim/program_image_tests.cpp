// The program image: static data put back for every run. This test program
// has its own variables in the sections the program's data is linked into.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim/program_image.h"

namespace {

__attribute__((section("coptest_data"), used)) volatile int loaded_value = 1234;
__attribute__((section("coptest_bss"), used)) volatile int zeroed_value;

TEST(ProgramImage, EveryMachinePutsTheDataBackAndZeroesTheBss) {
    EXPECT_GE(sim::program_data_size(), sizeof(int));
    EXPECT_GE(sim::program_bss_size(), sizeof(int));
    {
        sim::Machine machine;
        EXPECT_EQ(loaded_value, 1234);
        EXPECT_EQ(zeroed_value, 0);
        loaded_value = 99;
        zeroed_value = 7;
    }
    EXPECT_EQ(loaded_value, 99);  // nothing changes between runs
    sim::Machine machine;
    EXPECT_EQ(loaded_value, 1234);
    EXPECT_EQ(zeroed_value, 0);
}

}  // namespace
