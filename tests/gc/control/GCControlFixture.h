#pragma once
// What every GC control test starts from: the control fixture with an instrument "GC1" labelled
// "G", the fake component registered under the GC's system proxy class too, an oven method file,
// and an inlet editor window that records the additional status it is sent.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ConnectionProfile.h"
#include "core/GCSystemAddtionalStatus.h"
#include "core/InletSystemStatus.h"
#include "gc/CorvanGenGCPlugInCtrl.h"
#include "logging/InletEventLogger.h"
#include "platform/com/Com.h"
#include "platform/host/InletMessages.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/Windows.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "tests/support/ControlTestFixture.h"
#include "tests/support/FakeInstrument.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/TempDir.h"

namespace gc_test {

using inlet_test::FakeCall;
using inlet_test::FakeInstrumentScript;

inline constexpr const char* kKey = "GC1";
inline constexpr CLSID kGCClass = platform::GuidLiteral("{6B3E91D2-0C47-4A85-B1F9-3D72E5A08C14}");
inline const std::string kInstrumentPath = std::string("SOFTWARE\\Corvan\\Instruments\\") + kKey;
inline const std::string kSettingsPath = inlet_test::kInletSettingsPath;

inline constexpr const char* kMethodText =
    "<GCMethod><RunTime>12.5</RunTime><Oven><InitialTemp>40</InitialTemp></Oven></GCMethod>";
inline constexpr const char* kReady = "<Readiness>Ready</Readiness>";

// One message the inlet editor window received.
struct EditorMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  std::size_t length = 0;
  std::optional<CGCSystemAddtionalStatus> status;  // when the bytes parse
};

inline const inlet_test::ControlTestSetup kGCSetup{
    kKey, kGCClass, "GC", "G", {"CCorvanGenGCPlugInCtrl"}, "GCTestSentinel", "inlet-gc"};

class GCControlTest : public inlet_test::ControlTest<CCorvanGenGCPlugInCtrl> {
 protected:
  GCControlTest() : ControlTest(kGCSetup) {
    SetSettingText("MethodFolder", folder_);
    dir_.Write("Oven.met", kMethodText);
  }
  ~GCControlTest() override { gc_.reset(); }

  CCorvanGenGCPlugInCtrl& MakeGC() {
    gc_ = std::make_unique<CCorvanGenGCPlugInCtrl>(1, kKey);
    return *gc_;
  }
  // A GC initialised against the fake, with the call log cleared.
  CCorvanGenGCPlugInCtrl& ReadyGC() {
    CCorvanGenGCPlugInCtrl& gc = MakeGC();
    EXPECT_EQ(gc.Initialise(), 1);
    script_->ClearLog();
    return gc;
  }

  // One poll in which the component reports `state` and the status detail.
  int Poll(CInletSystemStatus& status, LONG state, const std::string& detail,
           BYTE offersError = 0) {
    script_->GetStatus.Push({S_OK, state, offersError});
    script_->GetStatusDetail.Push({S_OK, state, offersError, platform::ToUtf16(detail)});
    return gc_->ReadStatus(status);
  }
  CInletSystemStatus Poll(LONG state, const std::string& detail) {
    CInletSystemStatus status;
    EXPECT_EQ(Poll(status, state, detail), 1);
    return status;
  }
  // A detail of a ready GC holding `body` below its root.
  static std::string Detail(const std::string& body) {
    return std::string("<GCStatus>") + kReady + body + "</GCStatus>";
  }

  // Opens the inlet editor window that records what it is sent.
  void OpenEditor() {
    editor_ = std::make_unique<platform::host::TopLevelWindow>(
        platform::host::GetInletEditorClass(), "Inlet Editor",
        [this](UINT message, WPARAM wParam, const std::byte* data, std::size_t length) {
          EditorMessage m{message, wParam, length, std::nullopt};
          CGCSystemAddtionalStatus status;
          if (ParseAdditionalStatus(data, length, &status)) m.status = status;
          editorMessages_.push_back(m);
          return LRESULT{1};
        });
  }
  // The additional status of the latest message; fails the test when there is none.
  CGCSystemAddtionalStatus LastAdditional() const {
    if (editorMessages_.empty() || !editorMessages_.back().status) {
      ADD_FAILURE() << "no additional status reached the editor";
      return {};
    }
    return *editorMessages_.back().status;
  }

  platform::ComponentRegistration proxyRegistration_ =
      inlet_test::RegisterFakeInstrument(CLSID_GCSystemProxy, script_);
  std::vector<EditorMessage> editorMessages_;
  std::unique_ptr<platform::host::TopLevelWindow> editor_;
  std::unique_ptr<CCorvanGenGCPlugInCtrl>& gc_ = control_;
};

using inlet_test::CountText;

}  // namespace gc_test
