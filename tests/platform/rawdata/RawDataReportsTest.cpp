// The raw-data manager reports through the sink installed at start-up, under its own name, and
// keeps working when no sink can be had.

#include "rawdata/RawDataReports.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "rawdata/InletRawDataManager.h"
#include "tests/support/InletTestFixture.h"

namespace {

using platform::RawDataReportKind;
using platform::RawDataReportSink;
using platform::RawDataReportSinkFactory;

// One report as a sink received it, together with the name the factory was given for that sink.
struct Received {
  std::string reporter;
  RawDataReportKind kind;
  std::string text;
};

// Writes into a mutex and a vector that belong to the fixture, so the sink must not outlive them.
// The reporter name is its own copy.
class RecordingSink final : public RawDataReportSink {
 public:
  RecordingSink(std::string reporter, std::mutex& mutex, std::vector<Received>& reports)
      : reporter_(std::move(reporter)), mutex_(mutex), reports_(reports) {}
  // The lock is needed because reports can come from the manager's worker as well as from the
  // thread that calls it.
  void Report(RawDataReportKind kind, const std::string& text) noexcept override {
    std::lock_guard lock(mutex_);
    reports_.push_back({reporter_, kind, text});
  }

 private:
  const std::string reporter_;
  std::mutex& mutex_;
  std::vector<Received>& reports_;
};

// Swaps the process-wide sink factory for one test. The reports live in the fixture, so they
// outlast a manager made in a test body.
class RawDataReportsTest : public inlet_test::InletTest {
 protected:
  // The start-up's factory comes back for the tests after this one.
  void TearDown() override { platform::InstallRawDataReportSinks(std::move(saved_)); }

  // Only the first call keeps the factory it replaces, since a later call would get back this
  // test's own. A separate flag records this because the start-up's factory may itself be empty.
  void Install(RawDataReportSinkFactory factory) {
    RawDataReportSinkFactory previous = platform::InstallRawDataReportSinks(std::move(factory));
    if (!replaced_) saved_ = std::move(previous);
    replaced_ = true;
  }

  // A manager without a store fails every open, each failure reported as an Error.
  static void FailOneOpen(CInletRawDataManager& manager) {
    CRawHandle handle;
    CommonRawCommand::RawCommandOpenData open;
    open.handle = &handle;
    open.fileName = "Run1";
    ASSERT_EQ(manager.AddOpenCommand(open), 1);
    // The handle is a local here, so the open must be done with before the function returns.
    ASSERT_EQ(manager.WaitForFlush(60UL * 1000 * 1000), 1);
  }

  std::mutex mutex_;
  std::vector<Received> reports_;

 private:
  RawDataReportSinkFactory saved_;
  bool replaced_ = false;
};

TEST_F(RawDataReportsTest, AManagersFailuresReachTheInstalledSinkUnderItsName) {
  Install([this](const std::string& reporter) {
    return std::make_unique<RecordingSink>(reporter, mutex_, reports_);
  });
  {
    // The manager is gone before the reports are read, so the count of two covers its whole life,
    // destruction included.
    CInletRawDataManager manager(nullptr);
    FailOneOpen(manager);
    EXPECT_EQ(manager.AddCloseCommand({nullptr, 0}), 0);
  }
  std::lock_guard lock(mutex_);
  // One report for the failed open and one for the refused close. The flush inside `FailOneOpen`
  // fixes their order.
  ASSERT_EQ(reports_.size(), 2u);
  for (const Received& report : reports_) {
    EXPECT_EQ(report.reporter, "CInletRawDataManager");
    EXPECT_EQ(report.kind, RawDataReportKind::Error);
  }
  EXPECT_EQ(reports_[0].text, "Cannot open the raw data file \"Run1\": no raw data store");
  EXPECT_NE(reports_[1].text.find("refused"), std::string::npos) << reports_[1].text;
}

// However the sink cannot be had, the manager comes up and still counts what went wrong.
struct NoSinkCase {
  // Becomes part of the test's name, which GoogleTest limits to letters, digits and underscores.
  const char* name;
  RawDataReportSinkFactory factory;
};

class RawDataReportsWithoutSinkTest : public RawDataReportsTest,
                                      public testing::WithParamInterface<NoSinkCase> {};

TEST_P(RawDataReportsWithoutSinkTest, TheManagerStillCountsItsFailures) {
  // Installed before the manager is built, so its construction has to cope with the missing sink
  // too.
  Install(GetParam().factory);
  CInletRawDataManager manager(nullptr);
  FailOneOpen(manager);
  EXPECT_EQ(manager.ErrorCount(), 1);
  EXPECT_EQ(manager.LastError(), "Cannot open the raw data file \"Run1\": no raw data store");
}

// Three ways to have no sink: an empty factory, one that returns null and one that throws.
INSTANTIATE_TEST_SUITE_P(
    Factories, RawDataReportsWithoutSinkTest,
    testing::Values(NoSinkCase{"None", nullptr},
                    NoSinkCase{"GivesNull",
                               [](const std::string&) -> std::unique_ptr<RawDataReportSink> {
                                 return nullptr;
                               }},
                    NoSinkCase{"Throws",
                               [](const std::string&) -> std::unique_ptr<RawDataReportSink> {
                                 // The exception must stay inside the manager; if it escaped, the
                                 // test would fail.
                                 throw std::runtime_error("no sink");
                               }}),
    [](const testing::TestParamInfo<NoSinkCase>& info) { return std::string(info.param.name); });

}  // namespace
