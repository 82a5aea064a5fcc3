/*
 * Tests the scripted instrument that stands in for a real component in other tests. A shared
 * script object holds a queue of results and a default for each operation, the call log, the call
 * counter and an armed fault; the fake object answers through its COM interfaces from that script.
 * Tests push results or arm a fault first, then call the interface, then read the log and counters
 * back from the script. Later tests also create the fake by class identifier through a
 * registration, count live objects, and call it from several threads.
 */
#include "tests/support/FakeInstrument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace inlet_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr CLSID kFakeClsid = platform::GuidLiteral("{6A1F3C2D-8E4B-4F70-9C15-2B7D0E8A4F31}");

// Every interface of one fake object, for tables of calls.
struct Interfaces {
  // Borrowed pointers without references of their own; the fixture's ComPtr members keep the
  // object alive while a table entry runs.
  IInstrument* instrument;
  IDetector* detector;
  IAutosampler* autosampler;
  ISystemInstrumentProxy* proxy;
};
using Call = std::function<HRESULT(const Interfaces&)>;

class FakeInstrumentTest : public ::testing::Test {
 protected:
  // The three interfaces are queried from one object, so calls through any of them reach the same
  // script and log. The queries themselves are not counted as calls, which lets tests count from
  // zero.
  FakeInstrumentTest() {
    EXPECT_EQ(instrument_.As(&detector_), S_OK);
    EXPECT_EQ(instrument_.As(&autosampler_), S_OK);
    EXPECT_EQ(instrument_.As(&proxy_), S_OK);
  }
  Interfaces All() const {
    return {instrument_.Get(), detector_.Get(), autosampler_.Get(), proxy_.Get()};
  }

  // Must stay ahead of instrument_, whose initializer passes this script to the fake. Members are
  // initialized in declaration order.
  std::shared_ptr<FakeInstrumentScript> script_ = std::make_shared<FakeInstrumentScript>();
  ComPtr<IInstrument> instrument_ = MakeFakeInstrument(script_);
  ComPtr<IDetector> detector_;
  ComPtr<IAutosampler> autosampler_;
  ComPtr<ISystemInstrumentProxy> proxy_;
};

TEST_F(FakeInstrumentTest, AnswersQueuedResultsInOrderThenTheDefault) {
  script_->GetStatus.Push({S_OK, kStateRunning, 1});
  script_->GetStatus.Push(E_FAIL);  // outputs are the result type's defaults
  script_->GetStatus.defaultResult = {S_OK, kStateReadyToTrigger, 0};

  // Two results are queued, so the first two polls use them up and the last two both get the
  // default. A bare E_FAIL brings a state of kStateIdle and a zero flag.
  const StatusResult expected[] = {{S_OK, kStateRunning, 1},
                                   {E_FAIL, kStateIdle, 0},
                                   {S_OK, kStateReadyToTrigger, 0},
                                   {S_OK, kStateReadyToTrigger, 0}};
  for (const StatusResult& want : expected) {
    // The start values -1 and 9 occur in none of the expected results, so an output that the call
    // did not write would fail the comparison, even for the E_FAIL answer.
    LONG state = -1;
    BYTE offersError = 9;
    EXPECT_EQ(instrument_->GetStatus(&state, &offersError), want.hr);
    EXPECT_EQ(state, want.state);
    EXPECT_EQ(offersError, want.offersError);
  }
  EXPECT_EQ(script_->GetStatus.Pending(), 0u);

  // A plain operation: queued failure, then the default, which can change while in use.
  script_->Identify.Push(E_ACCESSDENIED);
  EXPECT_EQ(instrument_->Identify(u"cfg", 1), E_ACCESSDENIED);
  EXPECT_EQ(instrument_->Identify(u"cfg", 1), S_OK);
  // Replaces the default at once: with nothing queued, the next call already answers E_HANDLE.
  script_->Identify.SetDefault(E_HANDLE);
  EXPECT_EQ(instrument_->Identify(u"cfg", 1), E_HANDLE);
}

TEST_F(FakeInstrumentTest, HandsScriptedOutputsToTheCaller) {
  script_->GetStatusDetail.Push({S_OK, kStateBusy, 1, u"<Status>busy</Status>"});
  LONG state = 0;
  BYTE offersError = 0;
  std::u16string statusXml;
  EXPECT_EQ(instrument_->GetStatusDetail(&state, &offersError, &statusXml), S_OK);
  EXPECT_EQ(state, kStateBusy);
  EXPECT_EQ(offersError, 1);
  EXPECT_EQ(statusXml, u"<Status>busy</Status>");

  // Starts at a value that is neither 0 nor 1, so the 1 read below must have come from the call.
  BYTE atConditions = 7;
  EXPECT_EQ(instrument_->AtMethodConditions(&atConditions), S_OK);
  EXPECT_EQ(atConditions, 1) << "conditions are reached by default";
  script_->AtMethodConditions.Push({S_OK, 0});
  EXPECT_EQ(instrument_->AtMethodConditions(&atConditions), S_OK);
  EXPECT_EQ(atConditions, 0);

  script_->PrintMethod.Push({S_OK, u"Flow 1.0\r\nPressure 400"});
  script_->PrintMethod.Push(E_NOTIMPL);
  std::u16string report = u"stale";
  EXPECT_EQ(instrument_->PrintMethod(u"<M/>", u"", 4, &report), S_OK);
  EXPECT_EQ(report, u"Flow 1.0\r\nPressure 400");
  EXPECT_EQ(instrument_->PrintMethod(u"<M/>", u"", 4, &report), E_NOTIMPL);

  script_->GetErrorList.Push({S_OK, {{3, 77, u"Lamp failure"}, {1, 0, u"Door open"}}});
  std::vector<ErrorListEntry> entries;
  EXPECT_EQ(instrument_->GetErrorList(&entries), S_OK);
  // Stops the test here on a wrong size, because the lines below index into the vector.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, 3);
  EXPECT_EQ(entries[0].unused, 77);
  EXPECT_EQ(entries[0].message, u"Lamp failure");
  EXPECT_EQ(entries[1].message, u"Door open");

  script_->RequestExclusive.Push({S_OK, 0, u"Other system"});
  // Starts as granted, the opposite of the scripted 0. The call itself succeeds with S_OK even
  // though exclusive access is refused, so callers have to look at the flag as well.
  BYTE granted = 1;
  std::u16string holder;
  EXPECT_EQ(instrument_->RequestExclusive(u"<Requestor/>", &granted, &holder), S_OK);
  EXPECT_EQ(granted, 0);
  EXPECT_EQ(holder, u"Other system");

  ChannelDescription uv;
  uv.number = 3;
  uv.name = u"UV 254";
  uv.type = kChannelTypeAnalog;
  uv.samplingRate = 10;
  uv.units = u"AU";
  script_->GetChannels.Push({S_OK, {uv}});
  std::vector<ChannelDescription> channels;
  // The first argument is an optional method and may be null; only the second is an output that
  // has to be given.
  EXPECT_EQ(detector_->GetChannels(nullptr, &channels), S_OK);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].number, 3);
  EXPECT_EQ(channels[0].name, u"UV 254");
  EXPECT_EQ(channels[0].units, u"AU");

  script_->ValidateSampleParameters.Push({S_OK, 0});
  BYTE valid = 1;
  EXPECT_EQ(autosampler_->ValidateSampleParameters(u"1:A1", 5, u"1:A1", u"<Bed/>", &valid), S_OK);
  EXPECT_EQ(valid, 0);
}

// One row of the logging table: a label for failure messages, the call to make, and the exact
// record it must leave in the log.
struct RenderCase {
  const char* what;
  Call call;
  FakeCall logged;
};

TEST_F(FakeInstrumentTest, LogsEveryOperationWithItsArgumentsAsText) {
  // Targets for the outputs in the table below. The lambdas hold them by reference, so they must
  // outlive the loop that runs the cases.
  std::u16string report, text;
  LONG state = 0, length = 16;
  BYTE flag = 0;
  std::vector<ErrorListEntry> entries;
  std::vector<ChannelDescription> channels;
  std::array<BYTE, 16> buffer{};
  const std::u16string method = u"<Method/>";

  // Input arguments are logged as text and output pointers are left out, so GetStatus has an empty
  // list. GetData is different: its length goes in as well as out, and the 16 offered here is
  // logged. The option 0x40000001 appears in decimal as 1073741825.
  const RenderCase cases[] = {
      {"non-ASCII text, option as decimal",
       [](auto& i) { return i.instrument->Identify(u"Pump \u00b5-1", 0x40000001); },
       {"Identify", {"Pump \u00b5-1", "1073741825"}}},
      {"PrintMethod",
       [&](auto& i) { return i.instrument->PrintMethod(method, u"", 4, &report); },
       {"PrintMethod", {"<Method/>", "", "4"}}},
      {"flags as numbers",
       [&](auto& i) { return i.instrument->SetupMethod(method, 1, 0, u""); },
       {"SetupMethod", {"<Method/>", "1", "0", ""}}},
      {"AtMethodConditions",
       [&](auto& i) { return i.instrument->AtMethodConditions(&flag); },
       {"AtMethodConditions", {}}},
      {"RunFunctions",
       [](auto& i) { return i.instrument->RunFunctions(u"<Functions/>"); },
       {"RunFunctions", {"<Functions/>"}}},
      {"EnableRun",
       [](auto& i) { return i.instrument->EnableRun(1, 0); },
       {"EnableRun", {"1", "0"}}},
      {"TriggerMethod",
       [](auto& i) { return i.instrument->TriggerMethod(); },
       {"TriggerMethod", {}}},
      {"Stop", [](auto& i) { return i.instrument->Stop(0); }, {"Stop", {"0"}}},
      {"GetStatusDetail",
       [&](auto& i) { return i.instrument->GetStatusDetail(&state, &flag, &text); },
       {"GetStatusDetail", {}}},
      {"GetStatus",
       [&](auto& i) { return i.instrument->GetStatus(&state, &flag); },
       {"GetStatus", {}}},
      {"GetErrorList",
       [&](auto& i) { return i.instrument->GetErrorList(&entries); },
       {"GetErrorList", {}}},
      {"RequestExclusive",
       [&](auto& i) { return i.instrument->RequestExclusive(u"<Requestor/>", &flag, &text); },
       {"RequestExclusive", {"<Requestor/>"}}},
      {"ReleaseExclusive",
       [](auto& i) { return i.instrument->ReleaseExclusive(); },
       {"ReleaseExclusive", {}}},
      {"class identifier in registry form",
       [](auto& i) { return i.proxy->SetComponentCLSID(kFakeClsid, 2); },
       {"SetComponentCLSID", {"{6A1F3C2D-8E4B-4F70-9C15-2B7D0E8A4F31}", "2"}}},
      {"ResetInstrumentPrivileges",
       [](auto& i) { return i.proxy->ResetInstrumentPrivileges(); },
       {"ResetInstrumentPrivileges", {}}},
      {"no method",
       [&](auto& i) { return i.detector->GetChannels(nullptr, &channels); },
       {"GetChannels", {std::string(kNullArg)}}},
      {"a method",
       [&](auto& i) { return i.detector->GetChannels(&method, &channels); },
       {"GetChannels", {"<Method/>"}}},
      {"one argument per selection entry",
       [](auto& i) {
         // A list argument is spread over the record, so two entries give two arguments, each with
         // its three fields joined by commas.
         return i.detector->SelectChannels({{1, 0, 0}, {4, 0, 0}});
       },
       {"SelectChannels", {"1,0,0", "4,0,0"}}},
      {"offered length",
       [&](auto& i) { return i.detector->GetData(7, &length, buffer.data()); },
       {"GetData", {"7", "16"}}},
      {"float with %g",
       [&](auto& i) {
         // %g keeps at most six significant digits and drops trailing zeros: 2.5f is logged as
         // 2.5, and in the last case 10.0f becomes 10 and 0.1f becomes 0.1.
         return i.autosampler->ValidateSampleParameters(u"1:A1", 2.5f, u"1:A1", u"<Bed/>", &flag);
       },
       {"ValidateSampleParameters", {"1:A1", "2.5", "1:A1", "<Bed/>"}}},
      {"SetBedLayout",
       [](auto& i) { return i.autosampler->SetBedLayout(u"<Bed/>"); },
       {"SetBedLayout", {"<Bed/>"}}},
      {"floats without trailing digits",
       [](auto& i) { return i.autosampler->DrawSample(10.0f, u"2:B3", 1, 0.1f, u""); },
       {"DrawSample", {"10", "2:B3", "1", "0.1", ""}}},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so the check below also proves that one call leaves exactly one
    // record.
    script_->ClearLog();
    EXPECT_EQ(c.call(All()), S_OK);
    EXPECT_THAT(script_->Calls(), ElementsAre(c.logged));
  }
}

TEST_F(FakeInstrumentTest, ReservedOperationsAnswerNotImplementedAndAreLogged) {
  // Plain pointers, so that the [=] lambdas copy them; the fixture still holds the references.
  IInstrument* in = instrument_.Get();
  IAutosampler* as = autosampler_.Get();
  const std::pair<const char*, std::function<HRESULT()>> reserved[] = {
      {"Reserved4", [=] { return in->Reserved4(); }},
      {"Reserved7", [=] { return in->Reserved7(); }},
      {"Reserved8", [=] { return in->Reserved8(); }},
      {"Reserved10", [=] { return in->Reserved10(); }},
      {"Reserved15", [=] { return in->Reserved15(); }},
      {"Reserved19", [=] { return in->Reserved19(); }},
      {"Reserved20", [=] { return in->Reserved20(); }},
      {"Reserved21", [=] { return in->Reserved21(); }},
      {"Reserved22", [=] { return in->Reserved22(); }},
      {"Reserved23", [=] { return in->Reserved23(); }},
      {"Reserved24", [=] { return in->Reserved24(); }},
      {"Reserved25", [=] { return in->Reserved25(); }},
      {"Reserved26", [=] { return in->Reserved26(); }},
      {"Reserved3", [=] { return as->Reserved3(); }},
      {"Reserved6", [=] { return as->Reserved6(); }},
  };
  for (const auto& [op, call] : reserved) {
    SCOPED_TRACE(op);
    script_->ClearLog();
    EXPECT_EQ(call(), E_NOTIMPL);
    // The record carries the operation's name and no arguments.
    EXPECT_THAT(script_->Calls(), ElementsAre(FakeCall{op, {}}));
  }
}

TEST_F(FakeInstrumentTest, NullOutArgumentsAnswerPointerErrorWithoutUsingTheQueue) {
  LONG state = 0;
  BYTE flag = 0;
  std::u16string text;
  // Each entry passes null for at least one output. GetStatus and GetStatusDetail also pass valid
  // ones, which shows that a single null is enough for the call to be refused.
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"GetStatus", [&] { return instrument_->GetStatus(&state, nullptr); }},
      {"GetStatusDetail", [&] { return instrument_->GetStatusDetail(&state, &flag, nullptr); }},
      {"AtMethodConditions", [&] { return instrument_->AtMethodConditions(nullptr); }},
      {"PrintMethod", [&] { return instrument_->PrintMethod(u"", u"", 4, nullptr); }},
      {"GetErrorList", [&] { return instrument_->GetErrorList(nullptr); }},
      {"RequestExclusive", [&] { return instrument_->RequestExclusive(u"", nullptr, &text); }},
      {"GetChannels", [&] { return detector_->GetChannels(nullptr, nullptr); }},
      {"GetData", [&] { return detector_->GetData(1, nullptr, nullptr); }},
      {"ValidateSampleParameters",
       [&] { return autosampler_->ValidateSampleParameters(u"", 1, u"", u"", nullptr); }},
  };
  // Queued before the refused GetStatus call. It must still be pending at the end, so a bad call
  // cannot use up a result meant for a later one.
  script_->GetStatus.Push({S_OK, kStateRunning, 0});
  for (const auto& [op, call] : calls) {
    SCOPED_TRACE(op);
    EXPECT_EQ(call(), E_POINTER);
    // A refused call is still logged. LastCall gives an empty record when there was no such call,
    // so the name would not match then.
    EXPECT_EQ(script_->LastCall(op).op, op);
  }
  EXPECT_EQ(script_->GetStatus.Pending(), 1u);
}

TEST_F(FakeInstrumentTest, LogHelpersSelectAndClear) {
  LONG state = 0;
  BYTE flag = 0;
  ASSERT_EQ(instrument_->Identify(u"first", 1), S_OK);
  ASSERT_EQ(instrument_->GetStatus(&state, &flag), S_OK);
  ASSERT_EQ(instrument_->Identify(u"second", 0x40000001), S_OK);

  EXPECT_THAT(script_->Ops(), ElementsAre("Identify", "GetStatus", "Identify"));
  EXPECT_EQ(script_->CountOf("Identify"), 2u);
  EXPECT_EQ(script_->CountOf("Stop"), 0u);
  // Keeps the order of the calls and drops the GetStatus made between them.
  EXPECT_THAT(script_->CallsTo("Identify"),
              ElementsAre(FakeCall{"Identify", {"first", "1"}},
                          FakeCall{"Identify", {"second", "1073741825"}}));
  EXPECT_EQ(script_->LastCall("Identify"), (FakeCall{"Identify", {"second", "1073741825"}}));
  EXPECT_EQ(script_->LastCall("Stop"), FakeCall{}) << "no call: an empty record";

  std::ostringstream printed;
  printed << script_->LastCall("Identify");
  EXPECT_EQ(printed.str(), "Identify(second, 1073741825)");

  script_->ClearLog();
  EXPECT_THAT(script_->Calls(), IsEmpty());
  // The counter is kept apart from the log: three calls were made, and it still says 3 with the
  // log empty.
  EXPECT_EQ(script_->CallCount(), 3u) << "the call count survives clearing the log";
}

TEST_F(FakeInstrumentTest, FailsTheNthCallOnlyAndCountsFromArming) {
  LONG state = -1;
  BYTE flag = 9;
  script_->GetStatus.Push({S_OK, kStateRunning, 1});
  // Identify is call 1 and passes, the first GetStatus is call 2 and fails, and the second
  // GetStatus gets the result queued above.
  script_->FailCallNumber(2, E_ABORT);

  EXPECT_EQ(instrument_->Identify(u"cfg", 1), S_OK);
  EXPECT_FALSE(script_->FaultFired());
  EXPECT_EQ(instrument_->GetStatus(&state, &flag), E_ABORT);
  EXPECT_TRUE(script_->FaultFired());
  EXPECT_EQ(state, -1) << "a faulted call leaves its outputs alone";
  EXPECT_EQ(script_->GetStatus.Pending(), 1u) << "and its queue";
  EXPECT_EQ(instrument_->GetStatus(&state, &flag), S_OK) << "the fault fires once";
  EXPECT_EQ(state, kStateRunning);
  // The failed call is in the log too, so GetStatus appears twice.
  EXPECT_THAT(script_->Ops(), ElementsAre("Identify", "GetStatus", "GetStatus"));

  // Queries and reference counting are not component calls.
  ComPtr<IDetector> detector;
  ASSERT_EQ(instrument_.As(&detector), S_OK);
  detector.Reset();
  EXPECT_EQ(script_->CallCount(), 3u);

  // Counting starts again here. Three calls were already made, yet the very next one, Reserved4,
  // is number 1 and gets the fault in place of its usual E_NOTIMPL.
  script_->FailCallNumber(1, E_UNEXPECTED);
  EXPECT_FALSE(script_->FaultFired()) << "arming clears the previous fault";
  EXPECT_EQ(instrument_->Reserved4(), E_UNEXPECTED) << "counted from arming, Reserved included";

  script_->FailCallNumber(1, E_FAIL);
  // Arming with 0 cancels the fault set on the line above before any call could meet it.
  script_->FailCallNumber(0, E_FAIL);
  EXPECT_EQ(instrument_->TriggerMethod(), S_OK) << "0 disarms";
  EXPECT_FALSE(script_->FaultFired());
}

TEST_F(FakeInstrumentTest, ThrowsFromTheNthCall) {
  // TriggerMethod is call 1, so the first Stop throws and the second answers normally. Both are
  // logged, because the record is made even when the call throws.
  script_->ThrowOnCallNumber(2);
  EXPECT_EQ(instrument_->TriggerMethod(), S_OK);
  EXPECT_THROW(instrument_->Stop(0), std::runtime_error);
  EXPECT_TRUE(script_->FaultFired());
  EXPECT_EQ(instrument_->Stop(0), S_OK);
  EXPECT_EQ(script_->CountOf("Stop"), 2u);
}

// What a control does at connection, stopping at the first failure as a control would.
HRESULT Connect(REFCLSID clsid) {
  // The ComPtr locals release their objects on every early return, which the sweep below relies on
  // when it expects no live objects. Only Identify, GetStatus and GetChannels count as component
  // calls; creation and the interface query do not.
  ComPtr<IInstrument> instrument;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IInstrument>(),
                                instrument.PutVoid());
  if (FAILED(hr)) return hr;
  LONG state = 0;
  BYTE offersError = 0;
  if (FAILED(hr = instrument->Identify(u"cfg", 1))) return hr;
  if (FAILED(hr = instrument->GetStatus(&state, &offersError))) return hr;
  ComPtr<IDetector> detector;
  // Comes after the two calls above, so a fault in either of them ends the function before the
  // detector is asked for.
  if (FAILED(hr = instrument.As(&detector))) return hr;
  std::vector<ChannelDescription> channels;
  return detector->GetChannels(nullptr, &channels);
}

TEST(FakeInstrumentSweep, EndsOnceARunInjectsNoFault) {
  std::size_t faultedRuns = 0;
  // Moves the fault one call further on each round. Rounds 1 to 3 fail at Identify, GetStatus and
  // GetChannels; in round 4 the fault is never reached and the loop breaks. The limit of 100 only
  // stops a sweep that would not end by itself.
  for (std::size_t n = 1; n < 100; ++n) {
    // A new script for each round starts the call counter at zero, so CallCount can be compared
    // with n directly.
    auto script = std::make_shared<FakeInstrumentScript>();
    const platform::ComponentRegistration registration = RegisterFakeInstrument(kFakeClsid, script);
    script->FailCallNumber(n, E_OUTOFMEMORY);
    const HRESULT hr = Connect(kFakeClsid);
    EXPECT_EQ(script->LiveObjects(), 0) << "call " << n;
    // Asks the script rather than hr: a control that swallowed the error would return S_OK
    // although the fault had fired.
    if (!script->FaultFired()) {
      EXPECT_EQ(hr, S_OK);
      break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "call " << n;
    EXPECT_EQ(script->CallCount(), n) << "the control stops at the failed call";
    ++faultedRuns;
  }
  // One round for each component call in Connect. The number has to change when Connect gains or
  // loses a call.
  EXPECT_EQ(faultedRuns, 3u);
}

// Pairs a switch of the script with the interface it turns off. The pointer to member lets one
// loop clear a different flag in each round.
struct InterfaceSwitch {
  const char* what;
  std::atomic<bool> FakeInstrumentScript::*flag;
  const IID* iid;
};

TEST(FakeInstrumentInterfaces, SwitchedOffInterfacesAnswerNoInterface) {
  // Holds addresses, and the loop below compares them as addresses. The table of switches must
  // therefore take its identifiers from this array.
  const IID* const all[] = {&IidOf<IDetector>(), &IidOf<IAutosampler>(),
                            &IidOf<ISystemInstrumentProxy>()};
  const InterfaceSwitch switches[] = {
      {"detector", &FakeInstrumentScript::offersDetector, all[0]},
      {"autosampler", &FakeInstrumentScript::offersAutosampler, all[1]},
      {"system proxy", &FakeInstrumentScript::offersSystemProxy, all[2]},
  };
  for (const InterfaceSwitch& s : switches) {
    SCOPED_TRACE(s.what);
    auto script = std::make_shared<FakeInstrumentScript>();
    ((*script).*s.flag) = false;
    ComPtr<IInstrument> instrument = MakeFakeInstrument(script);
    ASSERT_TRUE(instrument);
    for (const IID* iid : all) {
      // A non-null start value, so the null found after a refused query shows that the call
      // cleared the output.
      void* out = reinterpret_cast<void*>(1);
      const HRESULT hr = instrument->QueryInterface(*iid, &out);
      if (iid == s.iid) {
        EXPECT_EQ(hr, E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
      } else {
        EXPECT_EQ(hr, S_OK);
        // A successful query adds a reference that this raw pointer owns. Without the release the
        // object would outlive the test.
        static_cast<IUnknown*>(out)->Release();
      }
    }
    ComPtr<IUnknown> unknown;
    // Goes to IUnknown and back, to show that the basic interfaces stay available whichever switch
    // is off.
    EXPECT_EQ(instrument.As(&unknown), S_OK);
    ComPtr<IInstrument> again;
    EXPECT_EQ(unknown.As(&again), S_OK);

    // Asked for at creation, the missing interface leaves no object behind.
    const platform::ComponentRegistration registration = RegisterFakeInstrument(kFakeClsid, script);
    void* created = nullptr;
    EXPECT_EQ(CoCreateInstance(kFakeClsid, nullptr, CLSCTX_INPROC_SERVER, *s.iid, &created),
              E_NOINTERFACE);
    EXPECT_EQ(created, nullptr);
    // The one object left is the one that `instrument` still holds.
    EXPECT_EQ(script->LiveObjects(), 1);
  }
}

TEST(FakeInstrumentCreation, CreatedByClassIdentifierAndAllReferencesReleased) {
  auto script = std::make_shared<FakeInstrumentScript>();
  {
    const platform::ComponentRegistration registration = RegisterFakeInstrument(kFakeClsid, script);
    // Both pointers and the registration end with this block, which is what the checks after it
    // depend on.
    ComPtr<IInstrument> first, second;
    ASSERT_EQ(CoCreateInstance(kFakeClsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IInstrument>(),
                               first.PutVoid()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(kFakeClsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IInstrument>(),
                               second.PutVoid()),
              S_OK);
    EXPECT_NE(first.Get(), second.Get()) << "a new object for each creation";
    EXPECT_EQ(first->Identify(u"cfg", 1), S_OK);
    EXPECT_EQ(script->CountOf("Identify"), 1u) << "bound to the registered script";

    ComPtr<IDetector> detector;
    ComPtr<IAutosampler> autosampler;
    ASSERT_EQ(first.As(&detector), S_OK);
    ASSERT_EQ(first.As(&autosampler), S_OK);
    ComPtr<IInstrument> copy = first;
    // Three references to the first object remain, through detector, autosampler and copy, so two
    // objects are still alive. Only after all three are reset does the count drop to the second
    // object alone.
    first.Reset();
    EXPECT_EQ(script->Creations(), 2);
    EXPECT_EQ(script->LiveObjects(), 2) << "still referenced through its other interfaces";
    detector.Reset();
    autosampler.Reset();
    copy.Reset();
    EXPECT_EQ(script->LiveObjects(), 1);
  }
  EXPECT_EQ(script->LiveObjects(), 0);
  // The test's own pointer must be the last one; a higher count would mean that an object or the
  // class registration had leaked.
  EXPECT_EQ(script.use_count(), 1) << "neither objects nor the registration keep the script";

  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(kFakeClsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IInstrument>(), &out),
            REGDB_E_CLASSNOTREG)
      << "the registration ended";
}

TEST(FakeInstrumentCreation, ScriptedCreationFailureCreatesNothing) {
  auto script = std::make_shared<FakeInstrumentScript>();
  const platform::ComponentRegistration registration = RegisterFakeInstrument(kFakeClsid, script);
  for (const HRESULT failure : {REGDB_E_CLASSNOTREG, E_OUTOFMEMORY, CO_E_DLLNOTFOUND}) {
    // Scripted while the class is registered, so even REGDB_E_CLASSNOTREG comes from the script
    // here. The value stays in force until it is changed, which is why it is set back to S_OK
    // below.
    script->createResult = failure;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(
        CoCreateInstance(kFakeClsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IInstrument>(), &out),
        failure);
    EXPECT_EQ(out, nullptr);
  }
  // Creations counts successful ones only, so three failed attempts leave it at 0.
  EXPECT_EQ(script->Creations(), 0);

  script->createResult = S_OK;
  ComPtr<IInstrument> instrument;
  EXPECT_EQ(CoCreateInstance(kFakeClsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IInstrument>(),
                             instrument.PutVoid()),
            S_OK);
  EXPECT_EQ(script->Creations(), 1);
}

// Bytes the component has, the length the caller offers, and the number of bytes that should
// arrive. That is the smaller of the first two, with a negative offer taken as 0: 12 bytes against
// 8 give 8, and 4 against -3 give 0.
struct DataCase {
  std::size_t available;
  LONG offered;
  std::size_t copied;
};

TEST_F(FakeInstrumentTest, GetDataCopiesAtMostTheOfferedLength) {
  constexpr BYTE kUntouched = 0xEE;
  const DataCase cases[] = {
      {5, 8, 5}, {8, 8, 8}, {12, 8, 8}, {0, 8, 0}, {4, 0, 0}, {4, -3, 0},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.available << " bytes, " << c.offered << " offered");
    std::vector<BYTE> data(c.available);
    // Fills in 1, 2, 3 and so on, so a byte copied to the wrong place is noticed and none equals
    // kUntouched.
    std::iota(data.begin(), data.end(), BYTE{1});
    script_->GetData.Push({S_OK, data});
    // Larger than the 12 bytes of the longest case, so copying past the offered length would land
    // inside the array, where the check below finds it.
    std::array<BYTE, 16> buffer;
    buffer.fill(kUntouched);
    LONG length = c.offered;
    EXPECT_EQ(detector_->GetData(1, &length, buffer.data()), S_OK);
    EXPECT_EQ(length, static_cast<LONG>(c.copied));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.copied, buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + c.copied, buffer.end(),
                            [](BYTE b) { return b == kUntouched; }));
  }

  // A component that claims more than it was offered.
  script_->GetData.Push({S_OK, {1, 2}, 100});
  std::array<BYTE, 4> small{};
  LONG length = static_cast<LONG>(small.size());
  // The length comes back as the scripted 100 although two bytes were copied and four offered.
  // This lets tests see how a caller copes with a length it cannot rely on.
  EXPECT_EQ(detector_->GetData(1, &length, small.data()), S_OK);
  EXPECT_EQ(length, 100);
  EXPECT_THAT(small, ElementsAre(1, 2, 0, 0));

  // A null buffer is accepted when no bytes are offered; with a length of 4 it is a pointer error.
  LONG nothingOffered = 0;
  EXPECT_EQ(detector_->GetData(1, &nothingOffered, nullptr), S_OK);
  LONG someOffered = 4;
  EXPECT_EQ(detector_->GetData(1, &someOffered, nullptr), E_POINTER);
}

TEST_F(FakeInstrumentTest, ConcurrentCallsEachTakeOneQueuedResult) {
  constexpr int kPerThread = 500;
  // Uses the state as a serial number from 0 to 999, so each result can be told apart later.
  for (int i = 0; i < 2 * kPerThread; ++i) script_->GetStatus.Push({S_OK, i, 0});

  // Each thread writes to a vector of its own, and the test reads them only after both joins, so
  // they need no lock.
  auto poll = [this](std::vector<LONG>* states) {
    ComPtr<IInstrument> instrument = instrument_;  // a reference of the thread's own
    for (int i = 0; i < kPerThread; ++i) {
      LONG state = -1;
      BYTE flag = 0;
      EXPECT_EQ(instrument->GetStatus(&state, &flag), S_OK);
      states->push_back(state);
    }
  };
  std::vector<LONG> first, second;
  std::thread a(poll, &first);
  std::thread b(poll, &second);
  // The test keeps scripting and reading while the threads poll.
  for (int i = 0; i < 50; ++i) {
    // Uses the script from a third thread at the same time. The pollers call only GetStatus, so
    // these changes do not affect their results.
    script_->Identify.SetDefault(S_OK);
    script_->Stop.Push(S_OK);
    (void)script_->CountOf("GetStatus");
  }
  a.join();
  b.join();

  std::vector<LONG> all = first;
  all.insert(all.end(), second.begin(), second.end());
  // How the threads share the queue differs from run to run, so the states are sorted first. A
  // lost or repeated result would then break the sequence 0 to 999.
  std::sort(all.begin(), all.end());
  std::vector<LONG> expected(2 * kPerThread);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(all, expected) << "every queued result answered exactly once";
  EXPECT_EQ(script_->CountOf("GetStatus"), 2u * kPerThread);
  // Scripting and reading the log add nothing to the counter; it shows the 1000 polls alone.
  EXPECT_EQ(script_->CallCount(), 2u * kPerThread);
}

TEST_F(FakeInstrumentTest, WaitForCountSeesCallsFromAnotherThread) {
  // With a zero timeout this is a check without waiting, and no call has been made yet.
  EXPECT_FALSE(script_->WaitForCount("TriggerMethod", 1, std::chrono::milliseconds(0)));
  // Captures a copy of the ComPtr, so the thread holds its own reference.
  std::thread worker([instrument = instrument_] {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(instrument->TriggerMethod(), S_OK);
  });
  // Returns once the third call has been logged, whether that happens before or during the wait.
  EXPECT_TRUE(script_->WaitForCount("TriggerMethod", 3));
  worker.join();
  // The worker has ended after three calls, so a fourth can no longer arrive.
  EXPECT_FALSE(script_->WaitForCount("TriggerMethod", 4, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace inlet_test
