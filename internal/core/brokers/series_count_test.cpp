/*
 * Checks which counts CheckSeriesCount lets through, and with which error it refuses the others,
 * for a running and a stopping series.
 */
#include "internal/core/brokers/series_count.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::core::brokers {
namespace {

TEST(SeriesCountTest, BoundThenShutdown) {
  std::stop_source running, stopped;
  stopped.request_stop();
  core::utils::MessageSeries live(running.get_token(), 1);
  core::utils::MessageSeries closing(stopped.get_token(), 1);
  // The rows 10000 and 10001 sit on either side of the bound. The last row breaks both rules and
  // expects the bound's message, which pins the order of the checks.
  struct Case {
    int64_t count;
    bool shutting_down;
    std::string error;  // empty: allowed
  } cases[] = {
      {1, false, ""},
      {10000, false, ""},
      {10001, false, "iteration must not exceed 10000"},
      {1, true, ""},  // a single message needs no series
      {2, true, "the service is shutting down"},
      {10001, true, "iteration must not exceed 10000"},
  };
  for (const Case& c : cases) {
    Status st = CheckSeriesCount(c.count, c.shutting_down ? closing : live);
    EXPECT_EQ(st ? std::string() : st.error().Text(), c.error) << c.count << " " << c.shutting_down;
  }
}

}  // namespace
}  // namespace vorn::core::brokers
