// The manager's queue, copies, ordering and failure handling, seen through a recording store.

#include "rawdata/InletRawDataManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "tests/support/InletTestFixture.h"
#include "tests/support/RecordingRawData.h"

namespace {

using namespace CommonRawCommand;
using inlet_test::RecordedRawOp;
using inlet_test::RecordingRawData;
using Kind = RecordedRawOp::Kind;

// Flushes wait at most a minute of real time at the fixture's clock speed (1000): long enough
// for a sanitizer build, and a bound only on a test that has gone wrong.
constexpr unsigned long kFlushMs = 60UL * 1000 * 1000;

// The store is shared between the test and the manager, so a test can still read the recorded
// operations after it has destroyed the manager. Add calls only queue; a test flushes before it
// looks at the store or at a handle's state.
class RawDataManagerTest : public inlet_test::InletTest {
 protected:
  // Destroying the manager carries out what is still queued, so a store left on hold by a test
  // that stopped at a failed assertion has to be released first, or the destruction could not
  // finish.
  void TearDown() override {
    store_->Release();
    manager_.reset();
  }

  // Returns 1 once the open is queued, which says nothing about whether the store opened anything.
  // The handle reports itself open only after the worker has carried the command out.
  int OpenChannels(CRawHandleChannel& handle, const std::vector<std::string>& names,
                   const std::string& file = "Run1") {
    // One identical view per name keeps the array as long as `channelCount`. It is a local, so
    // this relies on the manager copying it before the add call returns.
    std::vector<CRawCommandViewParamData> views(names.size(), {"AU", 1.0f, 3, 0, 1});
    RawCommandOpenChannelData open;
    open.handle = &handle;
    open.fileName = file;
    open.channelNames = &names;
    open.channelCount = static_cast<int>(names.size());
    return manager_->AddOpenChannelCommand(open, views.data());
  }

  int OpenFunction(CRawHandle& handle, const std::string& file = "Run1") {
    RawCommandOpenData open;
    open.handle = &handle;
    open.fileName = file;
    return manager_->AddOpenCommand(open);
  }

  // Declared ahead of `manager_`, whose initializer takes it; members are initialized in
  // declaration order.
  std::shared_ptr<RecordingRawData> store_ = std::make_shared<RecordingRawData>();
  std::unique_ptr<CInletRawDataManager> manager_ = std::make_unique<CInletRawDataManager>(store_);
};

// Two opens and two writes are queued against a held store, their arguments are overwritten, and
// the store is then released. A pointer kept by the manager instead of a copy would show up as
// "x", "overwritten" or -7 in the recorded operations.
TEST_F(RawDataManagerTest, AddCallsCopyWhatTheCallerOverwritesRightAfter) {
  CRawHandleReadback readback(1);
  CRawHandle spectral;
  store_->Hold();  // nothing is carried out before the caller has overwritten everything

  std::vector<std::string> names = {"Pressure", "Flow"};
  CRawCommandViewParamData views[2] = {{"bar", 400.0f, 3, 0, 0}, {"AU", 2.0f, 3, 0, 1}};
  RawCommandOpenChannelData open{&readback, "C:\\Data\\Run1.raw", &names, 2};
  ASSERT_EQ(manager_->AddOpenChannelCommand(open, views), 1);
  names = {"x", "y"};
  views[0] = {"overwritten", -1.0f, 9, 9, 9};
  open.fileName = "overwritten";

  float times[3] = {0.1f, 0.2f, 0.3f};
  float values[3] = {1.0f, 2.0f, 3.0f};
  ASSERT_EQ(manager_->AddWriteMultipleScansChannelCommand({&readback, 2, 3, times, values}), 1);
  RawCommandOpenData openSpectral{&spectral, "Run1", 190, 400};
  ASSERT_EQ(manager_->AddOpenCommand(openSpectral), 1);
  float x[2] = {190.0f, 191.0f};
  float y[2] = {0.5f, 0.25f};
  ASSERT_EQ(manager_->AddWriteScanCommand({&spectral, 1.5f, 2, x, y, 1}), 1);
  // The add calls were given bare pointers to these arrays, so -7 in a recorded scan would mean
  // the values were read only when the worker got to them.
  for (float* array : {times, values}) std::fill(array, array + 3, -7.0f);
  for (float* array : {x, y}) std::fill(array, array + 2, -7.0f);

  store_->Release();
  ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(manager_->ErrorCount(), 0) << manager_->LastError();
  // At least one, not exactly one: the manager may also commit by itself when its queue runs dry.
  EXPECT_GE(store_->Commits(), 1);

  const std::vector<RecordedRawOp> ops = store_->Ops();
  // The four commands concern two handles, yet they arrive in the order they were added, so each
  // index below names one particular command.
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].kind, Kind::kOpenChannels);
  EXPECT_EQ(ops[0].handle, readback.Id());
  EXPECT_EQ(ops[0].handleKind, platform::RawHandleKind::kReadback);
  EXPECT_EQ(ops[0].handleArgument, 1);
  EXPECT_EQ(ops[0].fileName, "C:\\Data\\Run1.raw");
  EXPECT_EQ(ops[0].channels,
            (std::vector<platform::RawChannelInfo>{{"Pressure", "bar", 400.0f, 3, 0, 0},
                                                   {"Flow", "AU", 2.0f, 3, 0, 1}}));
  EXPECT_EQ(ops[1].kind, Kind::kWriteChannelPoints);
  // Channels are numbered from 1, so 2 is "Flow", the second name of the open.
  EXPECT_EQ(ops[1].channel, 2);
  EXPECT_EQ(ops[1].x, (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(ops[1].y, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(ops[2].kind, Kind::kOpenFunction);
  EXPECT_EQ(ops[2].range1, 190);
  EXPECT_EQ(ops[2].range2, 400);
  EXPECT_EQ(ops[3].kind, Kind::kWriteScan);
  EXPECT_EQ(ops[3].scanTime, 1.5f);
  EXPECT_EQ(ops[3].x, (std::vector<float>{190.0f, 191.0f}));
  EXPECT_EQ(ops[3].y, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(ops[3].flag, 1);
}

// A refused add returns 0, counts one error whose text starts with the operation's name, and
// leaves nothing for the worker. The second half covers the neighbouring valid case, a count of 0
// with null arrays.
TEST_F(RawDataManagerTest, MalformedCommandsAreRefusedAndQueueNothing) {
  CRawHandleReadback channels(1);
  CRawHandle spectral;
  const std::vector<std::string> oneName = {"Pressure"};
  const CRawCommandViewParamData oneView[1] = {{"bar", 1.0f, 3, 0, 0}};
  const float values[2] = {1.0f, 2.0f};

  struct RefusedCase {
    const char* operation;
    std::function<int(CInletRawDataManager&)> add;
  };
  // Each entry spoils one argument of an otherwise acceptable call, so a refusal can have only
  // that one cause.
  const RefusedCase cases[] = {
      {"AddOpenCommand",
       [&](auto& m) {
         return m.AddOpenCommand({nullptr, "Run1", 0, 0});
       }},
      {"AddOpenChannelCommand",
       [&](auto& m) {
         return m.AddOpenChannelCommand({nullptr, "Run1", &oneName, 1}, oneView);
       }},
      {"AddOpenChannelCommand",
       [&](auto& m) {
         return m.AddOpenChannelCommand({&channels, "Run1", &oneName, -1}, oneView);
       }},
      {"AddOpenChannelCommand",
       [&](auto& m) {
         return m.AddOpenChannelCommand({&channels, "Run1", nullptr, 1}, oneView);
       }},
      {"AddOpenChannelCommand",
       [&](auto& m) {
         return m.AddOpenChannelCommand({&channels, "Run1", &oneName, 1}, nullptr);
       }},
      {"AddOpenChannelCommand",
       [&](auto& m) {
         // Two channels are asked for with one name. The vector knows its size, so this mismatch
         // can be detected; the views come as a bare pointer, whose length cannot be checked.
         return m.AddOpenChannelCommand({&channels, "Run1", &oneName, 2}, oneView);
       }},
      {"AddWriteScanCommand",
       [&](auto& m) {
         return m.AddWriteScanCommand({nullptr, 0.0f, 1, values, values, 1});
       }},
      {"AddWriteScanCommand",
       [&](auto& m) {
         return m.AddWriteScanCommand({&spectral, 0.0f, -1, values, values, 1});
       }},
      {"AddWriteScanCommand",
       [&](auto& m) {
         return m.AddWriteScanCommand({&spectral, 0.0f, 1, nullptr, values, 1});
       }},
      {"AddWriteScanCommand",
       [&](auto& m) {
         return m.AddWriteScanCommand({&spectral, 0.0f, 1, values, nullptr, 1});
       }},
      {"AddWriteMultipleScansChannelCommand",
       [&](auto& m) {
         return m.AddWriteMultipleScansChannelCommand({nullptr, 1, 1, values, values});
       }},
      {"AddWriteMultipleScansChannelCommand",
       [&](auto& m) {
         return m.AddWriteMultipleScansChannelCommand({&channels, 1, -2, values, values});
       }},
      {"AddWriteMultipleScansChannelCommand",
       [&](auto& m) {
         return m.AddWriteMultipleScansChannelCommand({&channels, 1, 2, nullptr, values});
       }},
      {"AddWriteMultipleScansChannelCommand",
       [&](auto& m) {
         return m.AddWriteMultipleScansChannelCommand({&channels, 1, 2, values, nullptr});
       }},
      {"AddWriteScanChannelCommand",
       [&](auto& m) {
         return m.AddWriteScanChannelCommand({nullptr, 1, 0.0f, 1.0f});
       }},
      {"AddCloseCommand",
       [&](auto& m) {
         return m.AddCloseCommand({nullptr, 0});
       }},
      {"AddCloseChannelCommand",
       [&](auto& m) {
         return m.AddCloseChannelCommand({nullptr, 1});
       }},
  };
  int expectedErrors = 0;
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(c.add(*manager_), 0);
    // Exactly one more error per refusal: a case that counted twice or not at all would fail here
    // under its own trace.
    EXPECT_EQ(manager_->ErrorCount(), ++expectedErrors);
    // With a start position of 0, `rfind` can match only at the beginning, so a result of 0 means
    // that the text starts with the operation's name.
    EXPECT_EQ(manager_->LastError().rfind(c.operation, 0), 0u) << manager_->LastError();
  }
  ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  // After the flush a command that had slipped into the queue would have reached the store, so a
  // count of 0 covers the queue as well.
  EXPECT_EQ(store_->Count(), 0u);

  // Counts of 0 need no arrays.
  EXPECT_EQ(manager_->AddOpenChannelCommand({&channels, "Run1", nullptr, 0}, nullptr), 1);
  // The 1 says only that the write was accepted into the queue. What the worker makes of a write
  // to a handle opened with no channels is not checked.
  EXPECT_EQ(manager_->AddWriteMultipleScansChannelCommand({&channels, 1, 0, nullptr, nullptr}), 1);
  EXPECT_EQ(OpenFunction(spectral), 1);
  EXPECT_EQ(manager_->AddWriteScanCommand({&spectral, 0.0f, 0, nullptr, nullptr, 1}), 1);
  ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  const std::vector<RecordedRawOp> scans = store_->OpsOfKind(Kind::kWriteScan);
  ASSERT_EQ(scans.size(), 1u);
  // An empty scan is not dropped: it reaches the store as one write with no values.
  EXPECT_TRUE(scans[0].x.empty());
}

// The copies reuse buffers the worker is done with: a long scan's buffer taken for a short one
// (or the other way round) must hold exactly the short one's values.
TEST_F(RawDataManagerTest, ScansOfChangingLengthsArriveExactly) {
  // Covers the way from a long scan to a short one, to an empty one and back up, three times over.
  CRawHandle spectral;
  ASSERT_EQ(OpenFunction(spectral), 1);
  std::vector<std::vector<float>> sent;
  for (int round = 0; round < 3; ++round) {
    for (int length : {300, 2, 0, 1, 64, 300}) {
      std::vector<float> y(static_cast<std::size_t>(length));
      // Round 1 sends 1000, 1001 and so on, so values left from round 0 stand out. Scans of one
      // round share their leading values; a leftover tail there shows as a wrong length, such as
      // 300 values where 2 were sent.
      for (int i = 0; i < length; ++i) y[static_cast<std::size_t>(i)] = round * 1000.0f + i;
      // The same array serves as x and y, so both copies are checked against one expected vector.
      // The number of scans sent so far is the scan time.
      ASSERT_EQ(manager_->AddWriteScanCommand(
                    {&spectral, static_cast<float>(sent.size()), length, y.data(), y.data(), 1}),
                1);
      sent.push_back(std::move(y));
    }
    // Let the worker hand its buffers back before the next round takes them.
    ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  }
  const std::vector<RecordedRawOp> scans = store_->OpsOfKind(Kind::kWriteScan);
  ASSERT_EQ(scans.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(scans[i].y, sent[i]) << "scan " << i;
    EXPECT_EQ(scans[i].x, sent[i]) << "scan " << i;
  }
}

// The caller may free a handle as soon as the add of its close returns. The commands already
// queued must therefore get by without the caller's object.
TEST_F(RawDataManagerTest, AHandleMayBeDeletedRightAfterItsCloseIsQueued) {
  auto handle = std::make_unique<CRawHandleAnalog>(1);
  // Taken now because the handle is gone by the time the operations are compared.
  const platform::RawHandleId id = handle->Id();
  // Holding the store keeps the open, the write and the close from being completed before the
  // handle is deleted, which is the case under test.
  store_->Hold();
  ASSERT_EQ(OpenChannels(*handle, {" (1) UV"}), 1);
  const float time = 0.0f, value = 1.0f;
  ASSERT_EQ(manager_->AddWriteMultipleScansChannelCommand({handle.get(), 1, 1, &time, &value}), 1);
  ASSERT_EQ(manager_->AddCloseChannelCommand({handle.get(), 1}), 1);
  handle.reset();
  store_->Release();
  ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);

  const std::vector<RecordedRawOp> ops = store_->Ops();
  ASSERT_EQ(ops.size(), 3u);
  for (const RecordedRawOp& op : ops) EXPECT_EQ(op.handle, id);
  EXPECT_EQ(ops[2].kind, Kind::kClose);
  EXPECT_EQ(ops[2].flag, 1);
}

// A flush returns 1 when everything queued is done and 0 when the time runs out first. A timeout
// cancels nothing: the same open completes after the release.
TEST_F(RawDataManagerTest, WaitForFlushTimesOutWhileTheStoreIsBlocked) {
  EXPECT_EQ(manager_->WaitForFlush(0), 1);  // nothing queued

  CRawHandleAnalog handle(1);
  store_->Hold();
  ASSERT_EQ(OpenChannels(handle, {" (1) UV"}), 1);
  // Makes sure the worker is already inside the store's open, so the waits below run out during an
  // operation and not merely before the worker has started.
  ASSERT_TRUE(store_->WaitForArrivals(1));
  EXPECT_EQ(manager_->WaitForFlush(0), 0);
  EXPECT_EQ(manager_->WaitForFlush(1000), 0);
  // The handle changes state only when the store has finished the open, not when the command is
  // queued or begun.
  EXPECT_EQ(handle.IsOpen(), 0);

  store_->Release();
  EXPECT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(handle.IsOpen(), 1);
}

// Four threads each queue one open, 500 points and one close on a handle of their own. Operations
// of different threads may interleave in the store, but those of one thread must keep their order.
TEST_F(RawDataManagerTest, CommandsFromManyThreadsKeepTheirOrderPerProducer) {
  constexpr int kProducers = 4;
  constexpr int kPoints = 500;
  std::vector<std::unique_ptr<CRawHandleReadback>> handles;
  // All handles exist before the first thread starts, so the vector does not change while the
  // threads read it.
  for (int p = 0; p < kProducers; ++p) handles.push_back(std::make_unique<CRawHandleReadback>(1));

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      CRawHandleReadback& handle = *handles[p];
      // `p % 2` lets producers 0 and 2 share the file name "Run0" and producers 1 and 3 "Run1", so
      // two handles are open on each name. Results are not checked in the threads; a refusal shows
      // in the error count after the join.
      OpenChannels(handle, {"Pressure"}, "Run" + std::to_string(p % 2));
      for (int i = 0; i < kPoints; ++i)
        manager_->AddWriteScanChannelCommand({&handle, 1, i / 600.0f, static_cast<float>(i)});
      manager_->AddCloseChannelCommand({&handle, 0});
      // Another producer's flush is no business of this one's, but must not disturb it.
      manager_->WaitForFlush(kFlushMs);
    });
  }
  for (std::thread& producer : producers) producer.join();
  ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(manager_->ErrorCount(), 0) << manager_->LastError();

  const std::vector<RecordedRawOp> ops = store_->Ops();
  // 4 producers with 500 points, an open and a close each make 4 * 502 = 2008 operations; a lost
  // or doubled command changes the total.
  ASSERT_EQ(ops.size(), static_cast<std::size_t>(kProducers * (kPoints + 2)));
  for (const auto& handle : handles) {
    std::vector<RecordedRawOp> mine;
    for (const RecordedRawOp& op : ops)
      if (op.handle == handle->Id()) mine.push_back(op);
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(kPoints + 2));
    EXPECT_EQ(mine.front().kind, Kind::kOpenChannels);
    for (int i = 0; i < kPoints; ++i) {
      ASSERT_EQ(mine[i + 1].kind, Kind::kWriteChannelPoints);
      // Index 0 is the open, so point i sits at i + 1. Its value is i, which exposes a swapped,
      // missing or repeated point.
      ASSERT_EQ(mine[i + 1].y, std::vector<float>{static_cast<float>(i)});
    }
    EXPECT_EQ(mine.back().kind, Kind::kClose);
    EXPECT_EQ(handle->IsOpen(), 0);
  }
}

// Fails store operation 1, 2, 3 ... of one acquisition until a run injects no fault. Each run
// ends with exactly the injected failure reported, nothing written for a handle whose open failed,
// and every handle closed.
TEST_F(RawDataManagerTest, FailingAnyOneStoreOperationIsReportedAndContained) {
  // A clean run has six operations: two opens, two writes and two closes. Runs 1 to 6 therefore
  // hit a fault, and run 7 finds nothing left to fail and ends the loop.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    // A new store and manager for each run start the operation and error counts at zero.
    auto store = std::make_shared<RecordingRawData>();
    CInletRawDataManager manager(store);
    store->FailOperation(n);
    CRawHandleAnalog analog(1);
    CRawHandle spectral;

    const std::vector<std::string> names = {" (1) UV"};
    const CRawCommandViewParamData view = {"AU", 1.0f, 3, 0, 1};
    manager.AddOpenChannelCommand({&analog, "Run1", &names, 1}, &view);
    manager.AddOpenCommand({&spectral, "Run1", 190, 400});
    // The opens must be finished before `IsOpen` is read, otherwise the two flags below would
    // depend on how far the worker had got.
    ASSERT_EQ(manager.WaitForFlush(kFlushMs), 1);
    const bool analogOpen = analog.IsOpen() != 0;
    const bool spectralOpen = spectral.IsOpen() != 0;

    const float t[2] = {0.0f, 0.1f}, v[2] = {1.0f, 2.0f};
    manager.AddWriteMultipleScansChannelCommand({&analog, 1, 2, t, v});
    manager.AddWriteScanCommand({&spectral, 0.5f, 2, t, v, 1});
    manager.AddCloseChannelCommand({&analog, 1});
    manager.AddCloseCommand({&spectral, 1});
    ASSERT_EQ(manager.WaitForFlush(kFlushMs), 1);

    const std::vector<RecordedRawOp> ops = store->Ops();
    // The store records an operation that fails as well, so having at least n operations means
    // that the fault was reached.
    const bool injected = static_cast<int>(ops.size()) >= n;
    // Still one error when an open fails: the write dropped because of it goes into its own count
    // and is not reported as a second failure.
    EXPECT_EQ(manager.ErrorCount(), injected ? 1 : 0) << manager.LastError();
    EXPECT_EQ(analog.IsOpen(), 0);
    EXPECT_EQ(spectral.IsOpen(), 0);
    // The analog open is operation 1 and the spectral one operation 2, so only those values of n
    // leave a handle unopened.
    EXPECT_EQ(analogOpen, n != 1);
    EXPECT_EQ(spectralOpen, n != 2);
    for (const RecordedRawOp& op : ops) {
      // Opens are skipped because a failed open is itself recorded for a handle that never opened.
      // Everything else must belong to a handle that did.
      if (op.kind == Kind::kOpenChannels || op.kind == Kind::kOpenFunction) continue;
      EXPECT_TRUE(op.handle == analog.Id() ? analogOpen : spectralOpen);
    }
    // For n = 1 the analog write is dropped and the scan still goes through; for n = 2 it is the
    // reverse. A write that the store itself fails, as for n = 3, does not count as dropped.
    EXPECT_EQ(manager.DroppedWriteCount(), analogOpen && spectralOpen ? 0 : 1);
    if (!injected) {
      EXPECT_EQ(ops.size(), 6u);
      break;
    }
    EXPECT_TRUE(ops[n - 1].failed);
    EXPECT_EQ(manager.LastError().find("injected store failure") != std::string::npos, true);
  }
}

// With two channels open the valid numbers are 1 and 2. The test tries 0 and 3, just outside on
// either side, and then 2, which must still be written after the two errors.
TEST_F(RawDataManagerTest, AChannelNumberOutsideTheOpenChannelsIsAnError) {
  CRawHandleReadback handle(1);
  ASSERT_EQ(OpenChannels(handle, {"Pressure", "Flow"}), 1);
  const float t = 0.0f, v = 1.0f;
  manager_->AddWriteScanChannelCommand({&handle, 0, t, v});
  manager_->AddWriteMultipleScansChannelCommand({&handle, 3, 1, &t, &v});
  manager_->AddWriteScanChannelCommand({&handle, 2, t, v});
  ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  // One error for each bad channel number; `LastError` holds the later one, for channel 3.
  EXPECT_EQ(manager_->ErrorCount(), 2);
  EXPECT_NE(manager_->LastError().find("channel 3"), std::string::npos) << manager_->LastError();
  const std::vector<RecordedRawOp> writes = store_->OpsOfKind(Kind::kWriteChannelPoints);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].channel, 2);

  // Repeated write failures on one open are counted but logged once: the next entry after the
  // first is this refusal's.
  manager_->AddCloseCommand({nullptr, 0});
  ASSERT_TRUE(eventLog_.WaitForCount(2));
  const std::vector<inlet_test::DeliveredEntry> entries = eventLog_.Entries();
  EXPECT_NE(entries[0].text.find("channel 0"), std::string::npos) << entries[0].text;
  EXPECT_NE(entries[1].text.find("AddCloseCommand"), std::string::npos) << entries[1].text;
}

// The manager puts a close of its own between the two opens, so "Run1" is closed before "Run2" is
// opened. That close carries flag 0, as no close command supplied one.
TEST_F(RawDataManagerTest, OpeningAnOpenHandleAgainClosesItFirst) {
  CRawHandleReadback handle(1);
  ASSERT_EQ(OpenChannels(handle, {"Pressure"}, "Run1"), 1);
  ASSERT_EQ(OpenChannels(handle, {"Pressure"}, "Run2"), 1);
  ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(handle.IsOpen(), 1);
  const std::vector<RecordedRawOp> ops = store_->Ops();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[1].kind, Kind::kClose);
  EXPECT_EQ(ops[1].flag, 0);
  EXPECT_EQ(ops[2].fileName, "Run2");
}

TEST_F(RawDataManagerTest, ClosesTakeEitherKindOfHandleAndIgnoreHandlesNotOpen) {
  CRawHandleReadback never(1);
  // Closing a handle that was never opened is accepted into the queue and then has no effect: no
  // error and no store operation.
  EXPECT_EQ(manager_->AddCloseChannelCommand({&never, 1}), 1);
  // The detector closes all its handles, analog ones included, with AddCloseCommand.
  CRawHandleAnalog analog(1);
  ASSERT_EQ(OpenChannels(analog, {" (1) UV"}), 1);
  EXPECT_EQ(manager_->AddCloseCommand({&analog, 0}), 1);
  // This second close finds the handle already closed, so the store sees one close for the two
  // commands.
  EXPECT_EQ(manager_->AddCloseCommand({&analog, 0}), 1);
  ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(manager_->ErrorCount(), 0) << manager_->LastError();
  const std::vector<RecordedRawOp> closes = store_->OpsOfKind(Kind::kClose);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].handle, analog.Id());
  EXPECT_EQ(analog.IsOpen(), 0);
}

// The destructor finishes the queue first, then closes what is still open, so the queued point is
// written before the handle's close.
TEST_F(RawDataManagerTest, DestructionCarriesOutTheQueueAndClosesHandlesLeftOpen) {
  CRawHandleAnalog analog(1);
  store_->Hold();
  ASSERT_EQ(OpenChannels(analog, {" (1) UV"}), 1);
  const float t = 0.0f, v = 1.0f;
  ASSERT_EQ(manager_->AddWriteMultipleScansChannelCommand({&analog, 1, 1, &t, &v}), 1);
  // The release has to come before the reset, since the destructor waits for the queue and nothing
  // else would let the store go on.
  store_->Release();
  manager_.reset();
  EXPECT_EQ(analog.IsOpen(), 0);
  const std::vector<RecordedRawOp> ops = store_->Ops();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[1].kind, Kind::kWriteChannelPoints);
  EXPECT_EQ(ops[2].kind, Kind::kClose);
  // No close command was queued; this close comes from the manager itself, with flag 0.
  EXPECT_EQ(ops[2].flag, 0);
}

// A missing store does not stop the manager from being built or from queuing. The add returns 1,
// and the failure appears as one error once the worker tries the open.
TEST_F(RawDataManagerTest, WithoutAStoreEveryOpenFails) {
  CInletRawDataManager manager(nullptr);
  CRawHandle handle;
  ASSERT_EQ(manager.AddOpenCommand({&handle, "Run1", 0, 0}), 1);
  ASSERT_EQ(manager.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(handle.IsOpen(), 0);
  EXPECT_EQ(manager.ErrorCount(), 1);
}

}  // namespace
