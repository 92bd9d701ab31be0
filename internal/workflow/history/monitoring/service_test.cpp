/*
 * Runs the monitoring service against the fixture's two databases and checks the launch list, the
 * charts per day and per month, and the totals. Tests write rows through AddScenario and Launch,
 * then read them back through svc_, often as short text lines built by Items and Days. Times in
 * the list follow the "TZ" variable, so tests that compare them set it with ScopedTZ, while the
 * day charts are expected by the UTC day. Setting the fixture's user_error_ makes the user lookup
 * fail.
 */
#include "internal/workflow/history/monitoring/service.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "internal/workflow/history/scenario_side_test_fixture.hpp"

namespace vorn::workflow::history::monitoring {
namespace {

using testing::T;

// Sets "TZ" for one test and puts the old value back.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* value) {
    // The old value is copied into a string at once, since a later setenv or unsetenv may
    // invalidate the pointer getenv returned.
    if (const char* old = getenv("TZ")) old_ = old;
    if (value != nullptr) {
      setenv("TZ", value, 1);
    } else {
      unsetenv("TZ");
    }
  }
  // A variable that was absent is removed again instead of being left as empty text. Nested guards
  // end in reverse order, so an inner one gives back the value the outer one had set.
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> old_;
};

class MonitoringTest : public testing::ScenarioSideTest {
 protected:
  void SetUp() override {
    ScenarioSideTest::SetUp();
    // The base SetUp has to run first: it creates the repositories and the user provider that the
    // service shares with the test.
    svc_ = std::make_unique<Service>(scenarios_, users_, history_);
  }

  // "name state start end duration" per item.
  std::vector<std::string> Items(std::optional<int64_t> page = std::nullopt,
                                 std::optional<int64_t> per_page = std::nullopt,
                                 std::optional<std::string> by = std::nullopt,
                                 std::optional<std::string> order = std::nullopt,
                                 int64_t* page_count = nullptr) {
    auto r = svc_->GetScenariosMonitoring(ctx_, page, per_page, by, order);
    // A failure is recorded but does not end the test, so the helper returns no lines and the
    // caller's comparison fails too. The error text is only evaluated when the check fails.
    EXPECT_TRUE(r) << r.error().Text();
    std::vector<std::string> out;
    if (!r) return out;
    // A missing page count becomes -1, which no test expects.
    if (page_count) *page_count = r->page_count.value_or(-1);
    for (const auto& d : *r->items) {
      // An absent field shows as "-", so a launch still running ends in "- -" for its end and
      // duration.
      out.push_back(fmt::format("{} {} {} {} {}", d.name.value_or("-"),
                                d.state ? d.state->str() : "-", d.start_time.value_or("-"),
                                d.end_time.value_or("-"),
                                d.duration ? std::to_string(*d.duration) : "-"));
    }
    return out;
  }
  // The body is passed on as a present one even when it is empty; the call without a body is
  // tested separately with std::nullopt.
  std::vector<std::string> Days(const models::ScenariosChart1RequestDto& body) {
    auto r = svc_->GetScenariosChart1(ctx_, body);
    EXPECT_TRUE(r) << r.error().Text();
    std::vector<std::string> out;
    if (r) {
      for (const auto& d : *r->items) {
        // The order is date, launches, unsuccessful launches: "2026-02-01 2 1" means two launches
        // that day, one of them failed.
        out.push_back(fmt::format("{} {} {}", *d.date, *d.total_launch, *d.unsuccessful_launch));
      }
    }
    return out;
  }

  std::unique_ptr<Service> svc_;
};

using Texts = std::vector<std::string>;

TEST_F(MonitoringTest, NothingLaunchedGivesEmptyViews) {
  AddScenario("never run");
  // The only launch in the database belongs to the other user's scenario, so the empty answers
  // below also show that foreign launches are left out.
  const int64_t foreign = AddScenario("theirs", other_).ID;
  Launch(foreign, "2026-02-01T10:00:00Z", "2026-02-01T10:00:01Z");
  int64_t count = 0;
  EXPECT_EQ(Items(1, 10, std::nullopt, std::nullopt, &count), Texts{});
  // An empty list still counts as one page.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Days({}), Texts{});
  auto months = svc_->GetScenariosChart2(ctx_, std::nullopt);
  ASSERT_TRUE(months);
  EXPECT_TRUE(months->items->empty());
  auto totals = svc_->GetScenariosChart3(ctx_);
  ASSERT_TRUE(totals);
  // Unlike the lists, the totals hold one item even with nothing to count, and its numbers are
  // zeros.
  ASSERT_EQ(totals->items->size(), 1u);
  const auto& t = totals->items->front();
  EXPECT_EQ(std::make_tuple(*t.error, *t.run, *t.total), std::make_tuple(0, 0, 0));
}

TEST_F(MonitoringTest, LatestLaunchInTheDisplayZone) {
  // The blanks around the zone name are part of the case: the times below must still come out at
  // +03:00.
  ScopedTZ tz(" Europe/Moscow ");  // three hours east of UTC
  const auto nightly = AddScenario("nightly", std::nullopt, "2026-01-10T22:00:00.5Z");
  const auto running = AddScenario("running");
  AddScenario("never run");
  Launch(nightly.ID, "2026-02-01T08:00:00Z", "2026-02-01T08:00:01Z", "ERROR");
  // The last argument marks the launch as scheduled, which is what turns the expected initiator
  // from "USER" into "SCHEDULE".
  Launch(nightly.ID, "2026-02-01T21:30:00.75Z", "2026-02-01T21:30:02Z", "DONE", true);
  Launch(running.ID, "2026-02-02T10:00:00Z");
  Launch(404, "2026-02-03T10:00:00Z");  // a scenario that is gone

  auto r =
      svc_->GetScenariosMonitoring(ctx_, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error().Text();
  // The scenario never launched gets no item, and neither does the launch whose scenario does not
  // exist.
  ASSERT_EQ(r->items->size(), 2u);
  const auto& run = (*r->items)[0];  // the latest start first
  EXPECT_EQ(run.name, "running");
  EXPECT_EQ(run.state->str(), "RUNNING");
  EXPECT_EQ(run.initiator, "USER");
  EXPECT_EQ(run.start_time, "2026-02-02T13:00:00+03:00");
  // Without an end there is no duration either; both stay absent instead of showing zero.
  EXPECT_FALSE(run.end_time || run.duration);
  const auto& done = (*r->items)[1];
  EXPECT_EQ(done.id, nightly.ID);
  EXPECT_EQ(done.state->str(), "DONE");
  EXPECT_EQ(done.initiator, "SCHEDULE");
  // 21:30 UTC plus three hours passes midnight, so the shown date is a day later than the stored
  // one. The fraction .75 is dropped from the text.
  EXPECT_EQ(done.start_time, "2026-02-02T00:30:00+03:00");
  EXPECT_EQ(done.end_time, "2026-02-02T00:30:02+03:00");
  // From 21:30:00.75 to 21:30:02 is 1.25 seconds, given in milliseconds. The fraction counts here
  // although the start text no longer shows it.
  EXPECT_EQ(done.duration, 1250);
  EXPECT_EQ(done.creation_time, "2026-01-11T01:00:00+03:00");
  // The charts count by the UTC day.
  EXPECT_EQ(Days({}), (Texts{"2026-02-01 2 1", "2026-02-02 1 0"}));

  {
    // The same service object now answers in UTC, so the zone must be read at the time of the call
    // and not kept from construction. Index 1 is "nightly", the earlier start of the two.
    ScopedTZ utc("UTC");
    EXPECT_EQ(Items()[1], "nightly DONE 2026-02-01T21:30:00Z 2026-02-01T21:30:02Z 1250");
  }
  {
    // An unknown name: the process's own zone, the same as with no "TZ" at all.
    ScopedTZ unknown("Nowhere/Atlantis");
    // This list has to be taken before the next guard removes "TZ", or both sides of the
    // comparison would be read under the same setting.
    const Texts shown = Items();
    ScopedTZ none(nullptr);
    EXPECT_EQ(shown, Items());
  }
}

TEST_F(MonitoringTest, AFailedLatestLaunchTellsWhy) {
  const int64_t failing = AddScenario("failing").ID;
  const int64_t recovered = AddScenario("recovered").ID;
  const int64_t first = Launch(failing, "2026-02-01T08:00:00Z", "2026-02-01T08:00:01Z", "ERROR");
  // The fixture's Launch takes no error text, so a direct call to Complete supplies the message
  // that the list should show.
  ASSERT_TRUE(
      history_->Complete(ctx_, first, "ERROR", "EXCLUSIVE_GATEWAY g1: unknown parameter x"));
  const int64_t before = Launch(recovered, "2026-02-01T07:00:00Z", "2026-02-01T07:00:01Z", "ERROR");
  // The failure at 07:00 carries a message, but the launch at 09:00 is the latest one, so this
  // text must not reach the list.
  ASSERT_TRUE(history_->Complete(ctx_, before, "ERROR", "SCRIPT: boom"));
  Launch(recovered, "2026-02-01T09:00:00Z", "2026-02-01T09:00:01Z", "DONE");

  // Sorting by name fixes the positions checked below, whatever the start times are.
  auto r = svc_->GetScenariosMonitoring(ctx_, std::nullopt, std::nullopt, std::string("NAME"),
                                        std::string("ASC"));
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->items->size(), 2u);
  EXPECT_EQ((*r->items)[0].name, "failing");
  EXPECT_EQ((*r->items)[0].error_message, "EXCLUSIVE_GATEWAY g1: unknown parameter x");
  EXPECT_EQ((*r->items)[1].name, "recovered");  // its latest launch went well
  EXPECT_EQ((*r->items)[1].error_message, std::nullopt);
}

TEST_F(MonitoringTest, SortsWithTiesByName) {
  ScopedTZ tz("UTC");
  // The launches are chosen so that keys collide: beta and delta share a start, alpha and delta
  // last five seconds, beta and epsilon last one second and are both "DONE". Such pairs show the
  // order of ties.
  const auto a = AddScenario("alpha"), b = AddScenario("beta"), c = AddScenario("gamma");
  const auto d = AddScenario("delta"), e = AddScenario("epsilon");
  Launch(a.ID, "2026-03-01T10:00:00Z", "2026-03-01T10:00:05Z", "ERROR");
  Launch(b.ID, "2026-03-01T11:00:00Z", "2026-03-01T11:00:01Z", "DONE");
  // Gamma has no end, so it sorts as the lowest value by duration and by end time.
  Launch(c.ID, "2026-03-01T09:00:00Z");
  Launch(d.ID, "2026-03-01T11:00:00Z", "2026-03-01T11:00:05Z", "CANCELED");
  Launch(e.ID, "2026-03-01T08:00:00Z", "2026-03-01T08:00:01Z", "DONE");
  auto names = [&](std::optional<std::string> by, std::optional<std::string> order) {
    std::vector<std::string> out;
    for (const auto& line : Items(std::nullopt, std::nullopt, by, order)) {
      // Cutting at the first blank gives the name because every name in this test is a single
      // word.
      out.push_back(line.substr(0, line.find(' ')));
    }
    return out;
  };
  struct Case {
    std::optional<std::string> by, order;
    Texts want;
  };
  // Ties stay ascending by name even when the key descends: by state "DESC", beta still comes
  // before epsilon. States compare as text, CANCELED, DONE, ERROR, RUNNING. An unknown key such as
  // "SOMETHING" gives the same order as "START_TIME".
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {"beta", "delta", "alpha", "gamma", "epsilon"}},
      {"START_TIME", "ASC", {"epsilon", "gamma", "alpha", "beta", "delta"}},
      {"NAME", "ASC", {"alpha", "beta", "delta", "epsilon", "gamma"}},
      {"NAME", "DESC", {"gamma", "epsilon", "delta", "beta", "alpha"}},
      {"STATE", "ASC", {"delta", "beta", "epsilon", "alpha", "gamma"}},
      {"STATE", "DESC", {"gamma", "alpha", "beta", "epsilon", "delta"}},
      {"DURATION", "DESC", {"alpha", "delta", "beta", "epsilon", "gamma"}},  // running counts 0
      {"DURATION", "desc", {"gamma", "beta", "epsilon", "alpha", "delta"}},  // only "DESC" descends
      {"END_TIME", "ASC", {"gamma", "epsilon", "alpha", "beta", "delta"}},
      {"SOMETHING", "ASC", {"epsilon", "gamma", "alpha", "beta", "delta"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(c.by, c.order), c.want) << c.by.value_or("-") << " " << c.order.value_or("-");
  }
}

TEST_F(MonitoringTest, PagesOnlyWithBothNumbers) {
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    // All launches have the same times, so only the name can order the pages.
    Launch(AddScenario(name).ID, "2026-03-01T10:00:00Z", "2026-03-01T10:00:01Z");
  }
  struct Case {
    std::optional<int64_t> page, per_page;
    size_t items;
    int64_t page_count;
  };
  // Five items at two a page make three pages: the third holds one item and the fourth none, with
  // the count still 3. Pages 0 and -1 read as the first page. A missing number or a size of 0
  // turns paging off and gives all five items on one page.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 5, 1},
      {2, std::nullopt, 5, 1},
      {std::nullopt, 2, 5, 1},
      {1, 0, 5, 1},
      {2, 2, 2, 3},
      {3, 2, 1, 3},
      {4, 2, 0, 3},
      {0, 2, 2, 3},
      {-1, 10, 5, 1},
  };
  for (const auto& c : cases) {
    int64_t count = 0;
    EXPECT_EQ(Items(c.page, c.per_page, "NAME", "ASC", &count).size(), c.items)
        << c.page.value_or(-99) << "/" << c.per_page.value_or(-99);
    EXPECT_EQ(count, c.page_count) << c.page.value_or(-99) << "/" << c.per_page.value_or(-99);
  }
  // The pages are a b, c d and e, so the third starts with the fifth name.
  EXPECT_EQ(Items(3, 2, "NAME", "ASC")[0].substr(0, 1), "e");
}

TEST_F(MonitoringTest, ChartRequests) {
  const auto s = AddScenario("s");
  // The start decides the day: this launch begins a millisecond before February and ends in it,
  // yet counts for 2026-01-31.
  Launch(s.ID, "2026-01-31T23:59:59.999Z", "2026-02-01T00:00:01Z", "ERROR");
  Launch(s.ID, "2026-02-01T12:00:00Z", "2026-02-01T12:00:01Z", "CANCELED");
  // Still running, and started in the last second of the day: an end bound cut at 23:59:59 would
  // lose it.
  Launch(s.ID, "2026-02-01T23:59:59.5Z");
  Launch(s.ID, "2026-02-02T00:00:00Z", "2026-02-02T00:00:01Z", "DONE");
  Launch(s.ID, "2026-03-05T00:00:00Z", "2026-03-05T00:00:01Z", "DONE");
  using Req = models::ScenariosChart1RequestDto;
  auto req = [](std::optional<std::string> start, std::optional<std::string> end,
                std::optional<std::string> state = std::nullopt) {
    Req r;
    r.start_time = std::move(start);
    r.end_time = std::move(end);
    // The status is built from free text, which lets a case pass a state that does not exist, such
    // as "SLEEPING".
    if (state) r.state = models::ScenarioStatus(*state);
    return r;
  };
  struct Case {
    std::string what;
    Req body;
    Texts want;
  };
  // Both bounds are inclusive. In the zoned case 02:59:59.999+03:00 is 23:59:59.999Z on January 31
  // and 09:00:00-03:00 is 12:00:00Z on February 1, exactly the starts of the first two launches,
  // and both are counted.
  const std::vector<Case> cases = {
      {"all, cancelled launches not unsuccessful",
       {},
       {"2026-01-31 1 1", "2026-02-01 2 0", "2026-02-02 1 0", "2026-03-05 1 0"}},
      {"a date alone as the end takes the whole day",
       req("2026-02-01", "2026-02-01"),
       {"2026-02-01 2 0"}},
      {"a date and time without zone is UTC",
       req("2026-02-01T12:00:00", " 2026-02-02T00:00:00 "),
       {"2026-02-01 2 0", "2026-02-02 1 0"}},
      {"zoned bounds",
       req("2026-02-01T02:59:59.999+03:00", "2026-02-01T09:00:00-03:00"),
       {"2026-01-31 1 1", "2026-02-01 1 0"}},
      {"blank bounds are none",
       req("  ", ""),
       {"2026-01-31 1 1", "2026-02-01 2 0", "2026-02-02 1 0", "2026-03-05 1 0"}},
      {"running counts the started launches",
       req(std::nullopt, std::nullopt, "RUNNING"),
       {"2026-02-01 1 0"}},
      {"created names no launch", req(std::nullopt, std::nullopt, "CREATED"), {}},
      {"unknown names no launch", req(std::nullopt, std::nullopt, "UNKNOWN"), {}},
      {"another state text sets no condition",
       req("2026-03-01", std::nullopt, "SLEEPING"),
       {"2026-03-05 1 0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Days(c.body), c.want) << c.what;

  Req own = req(std::nullopt, std::nullopt);
  own.initiator = me_;
  // Naming oneself as initiator is allowed and narrows nothing: the same four days come back as
  // without it.
  EXPECT_EQ(Days(own).size(), 4u);

  models::ScenariosChart2RequestDto months;
  months.end_time = "2026-02-28";
  auto m = svc_->GetScenariosChart2(ctx_, months);
  ASSERT_TRUE(m);
  // With only an end bound the two months are January and February, and the launch of March 5 is
  // left out.
  ASSERT_EQ(m->items->size(), 2u);
  EXPECT_EQ((*m->items)[1].date, "2026-02");
  // February 1 has two launches and February 2 has one.
  EXPECT_EQ((*m->items)[1].total_launch, 3);

  auto totals = svc_->GetScenariosChart3(ctx_);
  ASSERT_TRUE(totals);
  const auto& t = totals->items->front();
  // One launch failed and one is running; the cancelled and the finished ones appear only in the
  // total of five.
  EXPECT_EQ(std::make_tuple(*t.error, *t.run, *t.total), std::make_tuple(1, 1, 5));
}

TEST_F(MonitoringTest, ChartRefusals) {
  // The same body is sent three times while the state around it changes, so the order of the steps
  // in this test matters.
  models::ScenariosChart1RequestDto bad;
  bad.start_time = "yesterday";
  // A user without scenarios gets the empty answer before the bound is read.
  auto empty = svc_->GetScenariosChart1(ctx_, bad);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items->empty());

  // A scenario without any launch is enough for the bound to be read.
  AddScenario("s");
  auto refused = svc_->GetScenariosChart1(ctx_, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "validation error: chart time");
  EXPECT_TRUE(refused.error().Is(kErrValidation));
  // In turn: a day that does not exist, a blank in place of the "T", a time without seconds, and a
  // date without dashes.
  for (const char* text : {"2026-02-30", "2026-02-01 10:00:00", "2026-02-01T10:00", "20260201"}) {
    EXPECT_FALSE(ParseChartBound(std::string(text), false)) << text;
  }

  // Another user as initiator is refused before the bound is read.
  bad.initiator = other_;
  // The body still holds "yesterday", so getting kErrForbidden instead of kErrValidation proves
  // which check comes first.
  auto forbidden = svc_->GetScenariosChart1(ctx_, bad);
  ASSERT_FALSE(forbidden);
  EXPECT_TRUE(forbidden.error().Is(kErrForbidden));
  models::ScenariosChart2RequestDto theirs;
  theirs.initiator = other_;
  EXPECT_TRUE(svc_->GetScenariosChart2(ctx_, theirs).error().Is(kErrForbidden));

  // The fixture's provider looks at this field on every call, so the service built in SetUp starts
  // failing from here on.
  user_error_ = Error("user store down");
  EXPECT_EQ(svc_->GetScenariosChart3(ctx_).error().Text(), "user store down");
  EXPECT_EQ(svc_->GetScenariosMonitoring(ctx_, {}, {}, {}, {}).error().Text(), "user store down");
}

TEST_F(MonitoringTest, WithoutAWorkflowDatabase) {
  // The launch is stored in the fixture's workflow database, so the empty views below come from
  // the missing handle and not from missing data.
  Launch(AddScenario("s").ID, "2026-03-01T10:00:00Z");
  Service none(scenarios_, users_, std::make_shared<Repository>(nullptr));
  auto list = none.GetScenariosMonitoring(ctx_, 1, 10, std::nullopt, std::nullopt);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->items->empty());
  EXPECT_EQ(list->page_count, 1);
  auto days = none.GetScenariosChart1(ctx_, std::nullopt);
  ASSERT_TRUE(days);
  EXPECT_TRUE(days->items->empty());
  auto totals = none.GetScenariosChart3(ctx_);
  ASSERT_TRUE(totals);
  // The totals keep their single item of zeros here as well.
  EXPECT_EQ(totals->items->front().total, 0);
}

}  // namespace
}  // namespace vorn::workflow::history::monitoring
