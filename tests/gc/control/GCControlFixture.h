#pragma once
// What every GC control test starts from: an instrument "GC1" labelled "G" in the registry, a
// fake component registered under its class and under the GC's system proxy class, a folder for
// method files, and an inlet editor window that records the additional status it is sent.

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
#include "tests/support/FakeInstrument.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/TempDir.h"

namespace gc_test {

using inlet_test::FakeCall;
using inlet_test::FakeInstrumentScript;

inline constexpr const char* kKey = "GC1";
inline constexpr CLSID kGCClass = platform::GuidLiteral("{6B3E91D2-0C47-4A85-B1F9-3D72E5A08C14}");
inline const std::string kInstrumentPath = std::string("SOFTWARE\\Corvan\\Instruments\\") + kKey;
inline const std::string kSettingsPath = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings";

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

class GCControlTest : public inlet_test::InletTest {
 protected:
  static constexpr const char* kSentinelLogger = "GCTestSentinel";

  GCControlTest() {
    SetValue("ProxyCLSID", platform::FormatGuid(kGCClass));
    SetValue("InstrumentType", "GC");
    SetValue("InterfaceType", "Serial");
    SetValue("Label", "G");
    for (const std::string logger : {"CCorvanGenGCPlugInCtrl", kSentinelLogger}) {
      const std::string key = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\" + logger;
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogLevel", "Trace");
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogType", "Information");
    }
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSettingsPath, "MethodFolder", folder_);
    dir_.Write("Oven.met", kMethodText);
  }
  ~GCControlTest() override { gc_.reset(); }

  static void SetValue(const std::string& name, const std::string& value) {
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, name, value);
  }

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

  // Destroys the GC and waits until everything it logged has been delivered: a marker logged
  // behind it arrives last, since the logging thread delivers in order.
  std::vector<inlet_test::DeliveredEntry> Delivered() {
    gc_.reset();
    return DeliveredUpTo(kSentinelLogger, "end of the GC's log");
  }
  static int CountText(const std::vector<inlet_test::DeliveredEntry>& entries,
                       const std::string& text) {
    int count = 0;
    for (const auto& entry : entries) count += entry.text == text ? 1 : 0;
    return count;
  }

  std::shared_ptr<FakeInstrumentScript> script_ = std::make_shared<FakeInstrumentScript>();
  platform::ComponentRegistration registration_ =
      inlet_test::RegisterFakeInstrument(kGCClass, script_);
  platform::ComponentRegistration proxyRegistration_ =
      inlet_test::RegisterFakeInstrument(CLSID_GCSystemProxy, script_);
  inlet_test::TempDir dir_{"inlet-gc"};
  const std::string folder_ = dir_.path().string();
  std::vector<EditorMessage> editorMessages_;
  std::unique_ptr<platform::host::TopLevelWindow> editor_;
  // Last member: destroyed before the component it uses.
  std::unique_ptr<CCorvanGenGCPlugInCtrl> gc_;
};

}  // namespace gc_test
