/*
 * Checks the path from a sample number to its run data: GetAcqString turns the number into a text,
 * and GetInletRunData turns that text back into the sample's fields. Both work on a process-wide
 * sample list that the host side sets, next to a separate current sample number. ScopedRunData
 * empties both at its start and end, which keeps the tests independent. The last test runs the
 * lookups on several threads while the list is being replaced.
 */
#include "platform/host/RunData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::host::InletRunData;

// Works n into every field so that a swapped field or a wrong sample shows up. Sample(2), for
// example, has vial "1:2", volume 12.0 and ID "ID2".
InletRunData Sample(int n) {
  const std::string s = std::to_string(n);
  return InletRunData{"C:\\Data\\Run" + s + ".raw",
                      "Method" + s,
                      "1:" + s,
                      10.0f + n,
                      "gradient" + s + ".hplc",
                      "Sample " + s,
                      "ID" + s,
                      "Description " + s,
                      "Project" + s,
                      "MS" + s,
                      "Tune" + s};
}

// Compares field by field so that a failure names the field. The volumes may be compared exactly
// because both sides come from the same 10.0f + n sum.
void ExpectSame(const InletRunData& a, const InletRunData& b) {
  EXPECT_EQ(a.rawFile, b.rawFile);
  EXPECT_EQ(a.methodName, b.methodName);
  EXPECT_EQ(a.vial, b.vial);
  EXPECT_EQ(a.injectionVolume, b.injectionVolume);
  EXPECT_EQ(a.hplcMethod, b.hplcMethod);
  EXPECT_EQ(a.sampleName, b.sampleName);
  EXPECT_EQ(a.sampleId, b.sampleId);
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.project, b.project);
  EXPECT_EQ(a.msMethod, b.msMethod);
  EXPECT_EQ(a.tuneMethod, b.tuneMethod);
}

class RunDataTest : public ::testing::Test {
 protected:
  // Runs after the members are constructed, so the clearing done by runData_ comes first and does
  // not wipe this list.
  void SetUp() override { platform::host::SetHostSampleList({Sample(1), Sample(2), Sample(3)}); }

  platform::host::ScopedRunData runData_;
};

TEST_F(RunDataTest, EachSampleNumberLeadsToItsRunData) {
  for (int number = 1; number <= 3; ++number) {
    SCOPED_TRACE(number);
    std::string text;
    ASSERT_TRUE(GetAcqString(text, number));
    InletRunData data;
    ASSERT_TRUE(GetInletRunData(text, data));
    ExpectSame(data, Sample(number));
  }
}

TEST_F(RunDataTest, NumbersOutsideTheListHaveNoAcquisitionText) {
  // Numbers count from 1, so 0 lies just before the list and 4 just after its three samples.
  for (int number : {0, -1, 4, 1000}) {
    std::string text = "unchanged";
    EXPECT_FALSE(GetAcqString(text, number)) << number;
    EXPECT_EQ(text, "unchanged");
  }
}

TEST_F(RunDataTest, TextsNamingNoSampleAreRefused) {
  std::string valid;
  ASSERT_TRUE(GetAcqString(valid, 2));
  // The first variants are bent from a text GetAcqString really gave; the others are spelled out.
  // The match is strict: signs, leading zeros, blanks, trailing characters and another letter case
  // are all refused, and the last number is too large even for 64 bits.
  const std::vector<std::string> texts = {"",
                                          valid + " ",
                                          " " + valid,
                                          valid + "0",
                                          valid.substr(0, valid.size() - 1),
                                          "SAMPLE 0",
                                          "SAMPLE 4",
                                          "SAMPLE -1",
                                          "SAMPLE +1",
                                          "SAMPLE 01",
                                          "SAMPLE 1x",
                                          "sample 1",
                                          "SAMPLE 99999999999999999999"};
  for (const std::string& text : texts) {
    // Sample(9) is not in the list, so a refused call that still wrote to its output would be
    // noticed.
    InletRunData data = Sample(9);
    EXPECT_FALSE(GetInletRunData(text, data)) << '"' << text << '"';
    ExpectSame(data, Sample(9));
  }
}

TEST_F(RunDataTest, ANewListReplacesTheOld) {
  platform::host::SetHostSampleList({Sample(7)});
  std::string text;
  ASSERT_TRUE(GetAcqString(text, 1));
  // The old list had a second sample, so acceptance here would mean that some of it survived.
  EXPECT_FALSE(GetAcqString(text, 2));
  InletRunData data;
  ASSERT_TRUE(GetInletRunData(text, data));
  ExpectSame(data, Sample(7));
  ASSERT_EQ(platform::host::GetHostSampleList().size(), 1u);
}

TEST_F(RunDataTest, SampleNumberIsWhatTheHostSet) {
  EXPECT_EQ(GetAcquisitionSampleNumber(), 0);
  platform::host::SetAcquisitionSampleNumber(2);
  EXPECT_EQ(GetAcquisitionSampleNumber(), 2);
}

// The autosampler looks one sample ahead of the one being acquired; after the last there is none.
TEST_F(RunDataTest, NextSampleAfterTheAcquiredOneUntilTheLast) {
  for (int current = 1; current <= 3; ++current) {
    SCOPED_TRACE(current);
    platform::host::SetAcquisitionSampleNumber(current);
    const int next = GetAcquisitionSampleNumber() + 1;
    std::string text;
    InletRunData data;
    if (current < 3) {
      ASSERT_TRUE(GetAcqString(text, next));
      ASSERT_TRUE(GetInletRunData(text, data));
      EXPECT_EQ(data.vial, Sample(next).vial);
      EXPECT_EQ(data.injectionVolume, Sample(next).injectionVolume);
      EXPECT_EQ(data.rawFile, Sample(next).rawFile);
    } else {
      // With sample 3 current, next is 4: the text stays empty, and that empty text is refused in
      // turn, leaving the data at its defaults.
      EXPECT_FALSE(GetAcqString(text, next));
      EXPECT_EQ(text, "");
      EXPECT_FALSE(GetInletRunData(text, data));
      EXPECT_EQ(data.vial, "");
      EXPECT_EQ(data.injectionVolume, 0.0f);
    }
  }
}

// Uses no fixture, because the state that the scope must clear on entry has to be set before the
// scope exists.
TEST(ScopedRunDataTest, ClearsAtBothEnds) {
  platform::host::SetHostSampleList({Sample(1)});
  platform::host::SetAcquisitionSampleNumber(1);
  {
    platform::host::ScopedRunData scope;
    EXPECT_TRUE(platform::host::GetHostSampleList().empty());
    EXPECT_EQ(GetAcquisitionSampleNumber(), 0);
    platform::host::SetHostSampleList({Sample(1)});
    platform::host::SetAcquisitionSampleNumber(1);
  }
  EXPECT_TRUE(platform::host::GetHostSampleList().empty());
  EXPECT_EQ(GetAcquisitionSampleNumber(), 0);
}

// The detector's threads read run data while the host's thread moves on through the list.
TEST_F(RunDataTest, ReadersOnOtherThreadsSeeWholeSamples) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&stop] {
      while (!stop.load()) {
        // The number, the text and the data come from three separate calls, and the list may
        // change between them. A reader can therefore get a sample from a newer list, so the check
        // below asks only that its fields belong together.
        const int number = GetAcquisitionSampleNumber();
        std::string text;
        InletRunData data;
        if (number > 0 && GetAcqString(text, number) && GetInletRunData(text, data)) {
          // Whichever list it came from, the sample is one of ours, all of a piece.
          EXPECT_EQ(data.methodName, "Method" + data.sampleId.substr(2));
        }
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    platform::host::SetHostSampleList({Sample(round), Sample(round + 1)});
    // Cycles through 0, 1 and 2: readers skip 0, and the other two are both valid in a list of two
    // samples.
    platform::host::SetAcquisitionSampleNumber(round % 3);
  }
  // Has to come before the joins, as the readers loop until they see it.
  stop = true;
  for (std::thread& reader : readers) reader.join();
}

}  // namespace
