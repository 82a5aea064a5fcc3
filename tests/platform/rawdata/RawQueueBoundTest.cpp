// The raw-data manager's bound on the bytes waiting: a producer that would pass it waits for the
// writer and loses nothing, a command alone always fits, a failing writer still ends the wait,
// and the bound comes from the registry. The slow writer is the recording store's gate, so no
// test depends on how fast anything runs.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/threading/Threading.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawFilePath.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/RecordingRawData.h"

namespace {

using namespace CommonRawCommand;
using inlet_test::RecordedRawOp;
using inlet_test::RecordingRawData;
using Kind = RecordedRawOp::Kind;

// Clock milliseconds: about a minute of real time at the fixture's speed, a bound only on a test
// that has gone wrong.
constexpr DWORD kLongWait = 60'000'000;
constexpr int kPoints = 100;
constexpr int kScans = 200;

class RawQueueBoundTest : public inlet_test::InletTest {
 protected:
  void TearDown() override {
    store_->Release();
    producer_.reset();
    manager_.reset();
  }

  void CreateManager(DWORD limit) {
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, platform::kRawDataSettingsKey,
                               platform::kRawDataQueueBytesValue, limit);
    manager_ = std::make_unique<CInletRawDataManager>(store_);
  }

  void OpenFunction() {
    RawCommandOpenData open;
    open.handle = &handle_;
    open.fileName = "Run1";
    ASSERT_EQ(manager_->AddOpenCommand(open), 1);
  }

  // One scan whose y values all hold `index`, so the store's record shows the order.
  int AddScan(int index, int points = kPoints) {
    std::vector<float> x(static_cast<std::size_t>(points), 1.0f);
    std::vector<float> y(static_cast<std::size_t>(points), static_cast<float>(index));
    RawCommandWriteScanData write;
    write.handle = &handle_;
    write.scanTime = static_cast<float>(index);
    write.pointCount = points;
    write.x = x.data();
    write.y = y.data();
    return manager_->AddWriteScanCommand(write);
  }

  // Adds kScans scans on a thread of their own. Its exit code counts the adds that were
  // refused or that found more bytes waiting than the bound allows once they returned.
  void StartProducer() {
    producer_ = std::make_unique<platform::Thread>([this]() -> DWORD {
      DWORD faults = 0;
      for (int i = 0; i < kScans; ++i) {
        if (AddScan(i) != 1) ++faults;
        if (manager_->QueuedBytes() > manager_->QueueByteLimit()) ++faults;
      }
      return faults;
    });
  }

  // Waits in clock time until `holds()`; false after kLongWait.
  static bool Eventually(const std::function<bool()>& holds) {
    const std::int64_t start = platform::Clock::MonotonicMs();
    while (!holds()) {
      if (platform::Clock::MonotonicMs() - start > kLongWait) return false;
      platform::Sleep(1);
    }
    return true;
  }

  void ExpectScansInOrder(int count) {
    const std::vector<RecordedRawOp> scans = store_->OpsOfKind(Kind::kWriteScan);
    ASSERT_EQ(scans.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(scans[static_cast<std::size_t>(i)].y.size(), static_cast<std::size_t>(kPoints));
      EXPECT_EQ(scans[static_cast<std::size_t>(i)].y[0], static_cast<float>(i)) << i;
    }
  }

  std::shared_ptr<RecordingRawData> store_ = std::make_shared<RecordingRawData>();
  std::unique_ptr<CInletRawDataManager> manager_;
  CRawHandle handle_;
  std::unique_ptr<platform::Thread> producer_;
};

TEST_F(RawQueueBoundTest, AProducerThatWouldPassTheBoundWaitsForTheWriterAndLosesNothing) {
  CreateManager(20000);  // room for about twenty scans of 100 points
  store_->Hold();
  OpenFunction();
  ASSERT_TRUE(store_->WaitForArrivals(1));  // the writer is stuck in the open
  StartProducer();

  ASSERT_TRUE(Eventually([&] { return manager_->WaitingProducers() == 1; }));
  EXPECT_FALSE(producer_->HasEnded());
  EXPECT_LE(manager_->QueuedBytes(), manager_->QueueByteLimit());
  EXPECT_GT(manager_->QueuedBytes(), manager_->QueueByteLimit() / 2);
  EXPECT_EQ(store_->Arrivals(), 1u);
  EXPECT_EQ(manager_->WaitForFlush(0), 0);

  // A flush asked for while the producer waits ends once the writer has caught up.
  store_->Release();
  EXPECT_EQ(manager_->WaitForFlush(kLongWait), 1);
  ASSERT_EQ(producer_->Wait(kLongWait), platform::WaitResult::kSignaled);
  EXPECT_EQ(producer_->ExitCode(), 0u);
  ASSERT_EQ(manager_->WaitForFlush(kLongWait), 1);
  EXPECT_EQ(manager_->ErrorCount(), 0) << manager_->LastError();
  EXPECT_EQ(manager_->DroppedWriteCount(), 0);
  EXPECT_EQ(manager_->QueuedBytes(), 0u);
  ExpectScansInOrder(kScans);
}

TEST_F(RawQueueBoundTest, ACommandLargerThanTheBoundGoesAloneAndTheNextWaitsForIt) {
  CreateManager(1000);
  OpenFunction();
  ASSERT_EQ(manager_->WaitForFlush(kLongWait), 1);
  store_->Hold();

  // Alone in the queue, a scan of 40 kB is taken although the bound is 1000 bytes.
  platform::Thread large([this]() -> DWORD { return AddScan(0, 5000) == 1 ? 0 : 1; });
  ASSERT_EQ(large.Wait(kLongWait), platform::WaitResult::kSignaled);
  EXPECT_EQ(large.ExitCode(), 0u);
  EXPECT_GT(manager_->QueuedBytes(), manager_->QueueByteLimit());

  // Behind it even a small one waits, until the large one has been written.
  platform::Thread small([this]() -> DWORD { return AddScan(1, 1) == 1 ? 0 : 1; });
  ASSERT_TRUE(Eventually([&] { return manager_->WaitingProducers() == 1; }));
  EXPECT_FALSE(small.HasEnded());
  store_->Release();
  ASSERT_EQ(small.Wait(kLongWait), platform::WaitResult::kSignaled);
  EXPECT_EQ(small.ExitCode(), 0u);
  ASSERT_EQ(manager_->WaitForFlush(kLongWait), 1);

  const std::vector<RecordedRawOp> scans = store_->OpsOfKind(Kind::kWriteScan);
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].y.size(), 5000u);
  EXPECT_EQ(scans[1].y.size(), 1u);
}

TEST_F(RawQueueBoundTest, AWriterThatFailsStillEndsTheWait) {
  CreateManager(20000);
  store_->Hold();
  store_->FailOperation(1, "disk full");
  OpenFunction();
  ASSERT_TRUE(store_->WaitForArrivals(1));
  StartProducer();
  ASSERT_TRUE(Eventually([&] { return manager_->WaitingProducers() == 1; }));

  // The open fails, so every scan is dropped, and the producer gets through all the same.
  store_->Release();
  ASSERT_EQ(producer_->Wait(kLongWait), platform::WaitResult::kSignaled);
  EXPECT_EQ(producer_->ExitCode(), 0u);
  ASSERT_EQ(manager_->WaitForFlush(kLongWait), 1);
  EXPECT_EQ(manager_->ErrorCount(), 1);
  EXPECT_EQ(manager_->DroppedWriteCount(), kScans);
  EXPECT_EQ(manager_->QueuedBytes(), 0u);
}

TEST_F(RawQueueBoundTest, TheBoundIsReadFromTheRegistryWithADefault) {
  struct Case {
    const char* what;
    std::function<void()> set;
    std::size_t limit;
  };
  const auto setText = [](const char* text) {
    return [text] {
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, platform::kRawDataSettingsKey,
                                  platform::kRawDataQueueBytesValue, text);
    };
  };
  const auto setDword = [](DWORD value) {
    return [value] {
      platform::RegistrySetDword(HKEY_LOCAL_MACHINE, platform::kRawDataSettingsKey,
                                 platform::kRawDataQueueBytesValue, value);
    };
  };
  const Case cases[] = {
      {"absent", [] {}, platform::kDefaultRawDataQueueBytes},
      {"a number", setDword(4096), 4096},
      {"the largest number", setDword(0xFFFFFFFFu), 0xFFFFFFFFu},
      {"0", setDword(0), platform::kDefaultRawDataQueueBytes},
      {"a decimal text", setText("123456"), 123456},
      {"not a number", setText("lots"), platform::kDefaultRawDataQueueBytes},
      {"a negative text", setText("-5"), platform::kDefaultRawDataQueueBytes},
      {"an empty text", setText(""), platform::kDefaultRawDataQueueBytes},
  };
  EXPECT_EQ(platform::kDefaultRawDataQueueBytes, std::size_t{64} << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ScopedRegistry registry;
    c.set();
    CInletRawDataManager manager(store_);
    EXPECT_EQ(manager.QueueByteLimit(), c.limit);
  }
}

}  // namespace
