// A short value soak (tests/support/value_soak.h): fifty thousand random value vectors,
// extremes and non-finite values among them, through every gauge; every
// needle keeps a finite direction in [0, 360) and every icon one of its states.
// benchmarks/value_soak runs the long one.
#include <gtest/gtest.h>

#include "tests/support/value_soak.h"

namespace zavran::soak {
namespace {

TEST(ValueSoak, EveryGaugeShowsASoundStateWhateverItsValues) {
  panel::Panel panel(ZAVRAN_MODULE_PATH);
  place_every_gauge(panel);
  ASSERT_EQ(panel.displays().size(), 24u);
  Soak soak(panel, 20261224);
  const auto faults = soak.run(50000);
  EXPECT_EQ(soak.rounds_run(), 50000u);
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace zavran::soak
