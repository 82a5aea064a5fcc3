/*
 * Checks what the detector base classes answer by themselves and which calls they pass on to the
 * control derived from them. A stub template supplies the operations a control must write, records
 * what reaches it and returns results the test can set; three small classes put it on top of each
 * base. Most calls go through a CDetector reference, so they take the path of a caller that does
 * not know the kind of detector. The remaining tests cover the window handle and deletion through
 * the root class.
 */
#include "core/Detector.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/PDADetector.h"
#include "core/UVDetector.h"
#include "platform/host/GenericExpRecord.h"

namespace {

// The operations every detector control must supply, recording what reaches them.
template <class Base>
class DetectorStub : public Base {
 public:
  int ReadStatus(CInletSystemStatus&) override { return 1; }
  int SwitchLamp(Switch) override { return 1; }
  // Overriding one overload hides the others of the base, so the using declaration after it brings
  // the two-argument form back into view. The same holds for WriteExpRecord below.
  int LoadMethod(const std::string& name) override {
    loaded.push_back(name);
    return loadResult;
  }
  using Base::LoadMethod;
  int StartMethod() override { return 1; }
  int StartMethod(const std::string&) override { return 1; }
  int StopMethod() override {
    ++stops;
    return stopResult;
  }
  // Leaves a text with the name in it, so a test can see both that this form was reached and which
  // name it was given.
  int WriteExpRecord(CGenericExpRecord& record, const std::string& name) override {
    record.AppendText(("report of " + name).c_str());
    return writeResult;
  }
  using Base::WriteExpRecord;
  int LampOn() override { return 1; }
  int MethodRunning() override { return 1; }
  int PostRunning() override { return 1; }
  int NotReady(std::string&) override { return 1; }
  int Error(std::string&) override { return 1; }

  std::vector<std::string> loaded;
  int stops = 0;
  // The result members start at 1, the success value, and a test sets 0 to see a failure passed
  // through.
  int loadResult = 1;
  int stopResult = 1;
  int writeResult = 1;
};

// CDetector leaves the communication operations to the control as well.
class PlainDetector : public DetectorStub<CDetector> {
 public:
  int InitialiseComms() override { return 1; }
  int Initialise() override { return 1; }
  int CloseDownComms() override { return 1; }
};

// Adds nothing to the stub, so whatever the stub does not override is answered by CUVDetector or
// its bases.
class UVDetector : public DetectorStub<CUVDetector> {};

// CPDADetector leaves acquisition set-up, termination and reset to the control.
class PDADetector : public DetectorStub<CPDADetector> {
 public:
  int InitialiseNewDataAcquisition(const std::string&, const std::string&) override { return 1; }
  int TerminateDataAcquisition() override { return 1; }
  int ResetDataAcquisition() override { return 1; }
};

// Marks a table cell where the stub had to write the operation itself. It cannot be mistaken for
// an expected answer, as those are 0 or 1.
constexpr int kSuppliedByControl = -1;

TEST(Detector, OptionalOperationsGiveTheBaseAnswersOfEachKind) {
  const struct {
    const char* name;
    // Taking the base reference makes each call a virtual one, so one table serves all three
    // kinds.
    std::function<int(CDetector&)> call;
    int detector, uv, pda;
  } cases[] = {
      {"InitialiseComms", [](CDetector& d) { return d.InitialiseComms(); }, kSuppliedByControl, 1,
       1},
      {"Initialise", [](CDetector& d) { return d.Initialise(); }, kSuppliedByControl, 1, 1},
      {"GenericOp", [](CDetector& d) { return d.GenericOp(1, 2); }, 1, 1, 1},
      {"Balance", [](CDetector& d) { return d.Balance(); }, 0, 0, 0},
      {"CloseDownComms", [](CDetector& d) { return d.CloseDownComms(); }, kSuppliedByControl, 1, 1},
      {"EndDataAcquisition", [](CDetector& d) { return d.EndDataAcquisition(); }, 1, 1, 1},
      {"InitialiseNewDataAcquisition",
       [](CDetector& d) { return d.InitialiseNewDataAcquisition("raw", "x"); }, 0, 0,
       kSuppliedByControl},
      {"PreStartDataAcquisition", [](CDetector& d) { return d.PreStartDataAcquisition(); }, 1, 1,
       1},
      {"ReadData", [](CDetector& d) { return d.ReadData(); }, 1, 1, 1},
      {"TerminateDataAcquisition", [](CDetector& d) { return d.TerminateDataAcquisition(); }, 1, 1,
       kSuppliedByControl},
      {"ResetDataAcquisition", [](CDetector& d) { return d.ResetDataAcquisition(); }, 1, 1,
       kSuppliedByControl},
      {"ReadBufferReady", [](CDetector& d) { return d.ReadBufferReady(); }, 0, 0, 0},
  };
  PlainDetector plain;
  UVDetector uv;
  PDADetector pda;
  // The order must match that of the expected array in the loop below, because both are indexed by
  // k.
  const struct {
    const char* kind;
    CDetector& detector;
  } kinds[] = {{"CDetector", plain}, {"CUVDetector", uv}, {"CPDADetector", pda}};
  for (const auto& c : cases) {
    const int expected[] = {c.detector, c.uv, c.pda};
    for (int k = 0; k < 3; ++k) {
      // Calling it would only test the stub's own return value.
      if (expected[k] == kSuppliedByControl) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << kinds[k].kind << "::" << c.name);
      EXPECT_EQ(c.call(kinds[k].detector), expected[k]);
    }
  }
  for (const auto& kind : kinds) {
    // There is no result to compare; the call has to accept a null manager and return for each
    // kind.
    kind.detector.InitialiseRawDataManager(nullptr);
    CGenericExpRecord record;
    // The qualified name bypasses the stub's override and runs the base body, which gives 0 and
    // leaves the record empty.
    EXPECT_EQ(kind.detector.CDetector::WriteExpRecord(record, "m"), 0);
    EXPECT_EQ(record.Text(), "");
  }
}

// The forwarding operations behave the same for every kind of detector.
template <class T>
class DetectorForwarding : public testing::Test {};
using DetectorKinds = testing::Types<PlainDetector, UVDetector, PDADetector>;
TYPED_TEST_SUITE(DetectorForwarding, DetectorKinds);

// Both results are tried, since a base that returned a constant would pass with one of them. A new
// detector in each round lets the count of stops start at zero, so 1 means exactly one call.
TYPED_TEST(DetectorForwarding, FinishMethodIsTheControlsStopMethod) {
  for (int result : {0, 1}) {
    TypeParam detector;
    detector.stopResult = result;
    EXPECT_EQ(static_cast<CDetector&>(detector).FinishMethod(), result);
    EXPECT_EQ(detector.stops, 1);
  }
}

TYPED_TEST(DetectorForwarding, LoadMethodWithExtraTextReachesTheOneArgumentForm) {
  for (int result : {0, 1}) {
    TypeParam detector;
    detector.loadResult = result;
    // Only the first argument arrives; the recorded list holds "UV1" and nothing of the second
    // text.
    EXPECT_EQ(static_cast<CDetector&>(detector).LoadMethod("UV1", "ignored"), result);
    EXPECT_EQ(detector.loaded, std::vector<std::string>{"UV1"});
  }
}

TYPED_TEST(DetectorForwarding, FourArgumentWriteExpRecordReachesTheTwoArgumentForm) {
  for (int result : {0, 1}) {
    TypeParam detector;
    detector.writeResult = result;
    CGenericExpRecord record;
    std::string extra = "hplc";
    // The name and the result pass through unchanged, and the caller's extra string still holds
    // its text afterwards.
    EXPECT_EQ(static_cast<CDetector&>(detector).WriteExpRecord(record, "D", extra, eRunType0),
              result);
    EXPECT_EQ(record.Text(), "report of D");
    EXPECT_EQ(extra, "hplc");
  }
}

TEST(Detector, RefinementsKeepTheirOwnWindowHandle) {
  // An arbitrary number that the test only compares; it does not belong to a real window.
  HWND window = reinterpret_cast<HWND>(0x1234);
  UVDetector uv;
  uv.SetUserInterfaceWindow(window);
  EXPECT_EQ(uv.GetUserInterfaceWindow(), window);
  // The same object answers differently through its base, so this getter is not dispatched
  // virtually. Code that holds a CDetector reference sees the base's handle, which was not set
  // here.
  EXPECT_EQ(static_cast<CDetector&>(uv).GetUserInterfaceWindow(), nullptr);

  PDADetector pda;
  pda.SetUserInterfaceWindow(window);
  EXPECT_EQ(pda.GetUserInterfaceWindow(), window);
  EXPECT_EQ(static_cast<CDetector&>(pda).GetUserInterfaceWindow(), nullptr);
}

// Counts its own destruction, so that a delete through a base without a virtual destructor
// would show.
class CountedUVDetector : public UVDetector {
 public:
  explicit CountedUVDetector(int& destroyed) : destroyed_(destroyed) {}
  // The override keyword compiles only while a base class has a virtual destructor.
  ~CountedUVDetector() override { ++destroyed_; }

 private:
  int& destroyed_;
};

TEST(Detector, DeletingThroughTheFrameworkRootDestroysTheControl) {
  // The host deletes devices through its framework's root class.
  int destroyed = 0;
  // The pointer's deleter is now the one for CObject, so the reset deletes through that type. The
  // count reaches 1 only if the call finds its way down to the most derived destructor.
  std::unique_ptr<CObject> device = std::make_unique<CountedUVDetector>(destroyed);
  device.reset();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
