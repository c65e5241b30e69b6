// A tick of placed gauges allocates nothing: counted by replacing the global
// allocation functions in this program.
#include <gtest/gtest.h>

#include "panel/core/run/panel.h"
#include "tests/support/allocation_counter.h"

namespace zavran::panel {
namespace {

using testing_support::allocations;

TEST(Allocation, ATickOfEveryGaugeAllocatesNothing) {
  Panel panel(ZAVRAN_MODULE_PATH);
  for (GAUGEHDR* g : panel.module().gauges()) panel.place(g->gauge_name);
  panel.variables().set_real(390, 2400);
  panel.fail(20);
  panel.tick(2);  // first updates done
  const long before = allocations;
  panel.variables().set_real(390, 2500);
  panel.tick(100);
  EXPECT_EQ(allocations - before, 0);
}

TEST(Allocation, TheAircraftRunningTheGearAndTheSelectorAllocatesNothing) {
  Panel panel(ZAVRAN_MODULE_PATH);
  panel.set_model(true);
  panel.place("Landing Gear");
  panel.place("Fuel-Selector");
  panel.tick();
  panel.click("Landing Gear", 120, 120);
  panel.click("Fuel-Selector", 40, 70);
  const long before = allocations;
  panel.tick(100);  // the whole run of the gear and the selector's move
  EXPECT_EQ(allocations - before, 0);
  EXPECT_EQ(panel.variables().value(331), 1.0);
  EXPECT_EQ(panel.variables().value(307), 2.0);
}

}  // namespace
}  // namespace zavran::panel
