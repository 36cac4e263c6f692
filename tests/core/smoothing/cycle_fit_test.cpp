#include "core/smoothing/cycle_fit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/model/period_time.h"
#include "core/smoothing/quadratic_fit.h"
#include "smoothing_test_rows.h"

namespace velk {
namespace {

using test::rawRow;

TEST(PeriodTime, CountsCyclesFromTheBaseAndPeriodsOfFive) {
  EXPECT_EQ(periodTime(rawRow(103, 0, 0, 0), 101), 160.0);
  EXPECT_EQ(periodTime(rawRow(103, 15, 0, 0), 101), 235.0);
  EXPECT_EQ(periodTime(rawRow(101, 8, 0, 0), 101), 40.0);
  EXPECT_EQ(periodTime(rawRow(100, 7, 0, 0), 101), -45.0);
}

TEST(QuadraticFit, ReproducesAnExactQuadraticOverTheWholeWindow) {
  std::vector<double> t;
  std::vector<double> v;
  for (double ti = 0; ti <= 795; ti += 35) {
    t.push_back(ti);
    v.push_back(1234.0 - 3.5 * ti + 0.0125 * ti * ti);
  }
  const auto q = fitQuadratic(t, v);
  ASSERT_TRUE(q.has_value());
  EXPECT_NEAR(q->c0, 1234.0, 1e-7);
  EXPECT_NEAR(q->c1, -3.5, 1e-9);
  EXPECT_NEAR(q->c2, 0.0125, 1e-12);
}

TEST(QuadraticFit, NeedsThreeDistinctTimes) {
  EXPECT_FALSE(fitQuadratic({0, 80}, {1, 2}).has_value());
  EXPECT_FALSE(fitQuadratic({0, 80, 80, 0}, {1, 2, 3, 4}).has_value());
  EXPECT_FALSE(fitQuadratic({0, 80, 160}, {1, 2}).has_value());
}

// Raw positions on periods 0, 1, 7 and 8 of cycles 101..110 along x(t), y(t).
template <class X, class Y>
std::vector<MeasurementRow> window(X x, Y y) {
  std::vector<MeasurementRow> rows;
  for (std::int64_t cycle = 101; cycle <= 110; ++cycle) {
    for (std::int64_t period : {0, 1, 7, 8}) {
      const std::int64_t t = (cycle - 101) * 80 + period * 5;
      rows.push_back(rawRow(cycle, period, x(t), y(t)));
    }
  }
  return rows;
}

TEST(FitCycle, ExactQuadraticDataIsReproducedAtTheSixteenEvaluationTimes) {
  // t is a multiple of 5, so t * t / 25 is an integer and the raw positions are exact.
  const auto x = [](std::int64_t t) { return 1000 + 3 * t + t * t / 25; };
  const auto y = [](std::int64_t t) { return 9000 - 2 * t; };
  const auto fit = fitCycle(window(x, y), 160.0, {});
  ASSERT_TRUE(fit.has_value());
  for (int k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    const std::int64_t t = 160 + 5 * k;
    EXPECT_NEAR(fit->xs[k], static_cast<double>(x(t)), 1e-6);
    EXPECT_NEAR(fit->ys[k], static_cast<double>(y(t)), 1e-6);
  }
}

TEST(FitCycle, RampsTheFirstThreeValuesFromThePreviousCycle) {
  const auto fit = fitCycle(window([](auto) { return 1400; }, [](auto) { return 2000; }), 160.0,
                            {1000.0, 2400.0});
  ASSERT_TRUE(fit.has_value());
  EXPECT_NEAR(fit->xs[0], 1100.0, 1e-6);
  EXPECT_NEAR(fit->xs[1], 1200.0, 1e-6);
  EXPECT_NEAR(fit->xs[2], 1300.0, 1e-6);
  EXPECT_NEAR(fit->ys[0], 2300.0, 1e-6);
  EXPECT_NEAR(fit->ys[1], 2200.0, 1e-6);
  EXPECT_NEAR(fit->ys[2], 2100.0, 1e-6);
  for (int k = 3; k < 16; ++k) {
    EXPECT_NEAR(fit->xs[k], 1400.0, 1e-6);
    EXPECT_NEAR(fit->ys[k], 2000.0, 1e-6);
  }
}

TEST(RampFromPrevious, IsAStraightLineToTheFourthValue) {
  std::array<double, kPeriodsPerCycle> values{};
  values.fill(7.0);
  values[3] = 1400.0;
  rampFromPrevious(values, 1000.0);
  EXPECT_EQ(values[0], 1100.0);
  EXPECT_EQ(values[1], 1200.0);
  EXPECT_EQ(values[2], 1300.0);
  EXPECT_EQ(values[3], 1400.0);
  EXPECT_EQ(values[4], 7.0);
}

TEST(FitCycle, AWildRowIsLeftOutOfItsOwnAxisOnly) {
  // A line in x and y; one row's x is off by two million. It is dropped from the x fit, so x
  // still follows the line exactly, while the y fit keeps it and stays exact too.
  const auto x = [](std::int64_t t) { return 500 + 2 * t; };
  const auto y = [](std::int64_t t) { return 3000 - t; };
  std::vector<MeasurementRow> rows = window(x, y);
  rows[17].xu = *rows[17].xu + 2'000'000;
  const auto fit = fitCycle(rows, 400.0, {});
  ASSERT_TRUE(fit.has_value());
  for (int k = 0; k < 16; ++k) {
    EXPECT_NEAR(fit->xs[k], static_cast<double>(x(400 + 5 * k)), 1e-6);
    EXPECT_NEAR(fit->ys[k], static_cast<double>(y(400 + 5 * k)), 1e-6);
  }
}

TEST(FitCycle, TooLittleDataGivesNothing) {
  struct Case {
    const char* name;
    std::vector<MeasurementRow> rows;
  };
  const std::vector<Case> cases{
      {"no rows", {}},
      {"two rows", {rawRow(1, 0, 0, 0), rawRow(3, 0, 10, 10)}},
      // Times 0, 40, 80: the middle row has no partner, which leaves two rows per axis.
      {"a row without partners", {rawRow(1, 0, 0, 0), rawRow(1, 8, 10, 10), rawRow(2, 0, 20, 20)}},
      // Rows without a raw position take no part, which leaves two.
      {"rows without a raw position",
       {rawRow(1, 0, 0, 0), test::plainRow(2, 0), test::plainRow(3, 0), rawRow(4, 0, 5, 5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fitCycle(c.rows, 0.0, {}).has_value());
  }
}

TEST(FitCycle, FewerThanThreeSelectedOnOneAxisGivesNothing) {
  // Times 0, 80, 160, 240. The last row's y jumps by five million: its mean y slope is about
  // -31, which drags the y average to about -7.8, more than 2.0 away from every row. x alone
  // would fit.
  std::vector<MeasurementRow> rows{rawRow(1, 0, 0, 0), rawRow(2, 0, 10, 10), rawRow(3, 0, 20, 20),
                                   rawRow(4, 0, 30, 5'000'000)};
  EXPECT_FALSE(fitCycle(rows, 0.0, {}).has_value());
  rows[3].yu = 30;
  EXPECT_TRUE(fitCycle(rows, 0.0, {}).has_value());
}

}  // namespace
}  // namespace velk
