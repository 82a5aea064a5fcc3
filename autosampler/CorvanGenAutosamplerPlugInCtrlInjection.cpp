// Method load, sample validation and the injection of the autosampler control.

#include <climits>
#include <exception>
#include <new>

#include "autosampler/AutosamplerControlState.h"
#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "autosampler/CorvanGenPlugInAutosamplerMethod.h"
#include "core/MethodReport.h"
#include "platform/host/FileException.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/RegistryPaths.h"
#include "platform/host/RunData.h"
#include "platform/host/UserInterface.h"

using namespace autosampler_detail;

namespace {

constexpr const char* kInjectVolumePath = "Inlets\\InletKernel\\CorvanGenericControl\\InjectVolume";
constexpr const char* kVialRefPath = "Inlets\\InletKernel\\CorvanGenericControl\\VialRef";
// These two defaults stand in when the registry gives no volume or no vial to the StartMethod
// without arguments.
constexpr float kDefaultVolume = 0.1f;
constexpr const char* kDefaultVial = "1.A.1";

// The run list's sample after the one being acquired, for injecting ahead.
struct NextSample {
  // While this is false, the zero volume and empty vial below still go to DrawSample, together
  // with an inject-ahead flag of 0.
  bool present = false;
  float volume = 0.0f;
  std::string vial;
};

// Takes the number of the sample being acquired, fetches the acquisition string of the one after
// it and reads that sample's run data. Each way of finding nothing returns with present still
// false.
NextSample LookUpNextSample() {
  NextSample next;
  const int current = GetAcquisitionSampleNumber();
  // A number of zero or less gives no sample to count from, and INT_MAX would overflow in the
  // addition below. Sample 4 asks for sample 5.
  if (current <= 0 || current == INT_MAX) return next;
  std::string acquisition;
  GetAcqString(acquisition, current + 1);
  platform::host::InletRunData data;
  // A sample the run data cannot give counts as no next sample.
  if (!GetInletRunData(acquisition, data)) return next;
  // Either a string or a vial is enough to count as a sample; only when both are empty is there
  // none.
  if (acquisition.empty() && data.vial.empty()) return next;
  next.present = true;
  next.volume = data.injectionVolume;
  next.vial = data.vial;
  return next;
}

}  // namespace

int CCorvanGenAutosamplerPlugInCtrl::LoadMethod(const std::string& name,
                                                const std::string& hplcPath) {
  AutosamplerControlState& sampler = *m_state;
  ComponentConnection& connection = sampler.connection;
  return sampler.GuardWith(
      "LoadMethod",
      [&] {
        sampler.logger.LogFormat(LogType::Information, LogLevel::Trace,
                                 "Load method file name : %s", name.c_str());
        int result = 1;
        const std::string path = platform::host::AddMethodFileExtension(name, sampler.Key());
        // Emptied first, so that the emptiness test after the load cannot be met by text from an
        // earlier call.
        sampler.methodText.clear();

        try {
          // The HPLC import has to come before GetMethodXml, so that the text sent to the
          // component is taken after it. The inject-ahead flag outlives this call: StartInjection
          // uses it for each later sample until another load or Initialise sets it.
          CCorvanGenPlugInAutosamplerMethod method;
          method.Load(path);
          method.ImportHplcMethod(hplcPath);
          method.GetMethodXml(sampler.methodText);
          sampler.injectAhead = method.GetInjectAhead();
        } catch (...) {
          // What is not the file's, the memory's or the parser's is the guard's.
          if (!ShowMethodReadError(std::current_exception())) throw;
          result = 0;
        }
        // A file that loads as no method is refused before anything is sent.
        if (result == 1 && sampler.methodText.empty()) {
          platform::host::ShowErrorReport(NoMethodText(path));
          return 0;
        }

        IInstrument* instrument = sampler.Instrument();
        // Nothing to send before Initialise has created the component.
        if (!instrument) {
          sampler.methodText.clear();
          return 0;
        }

        if (const HRESULT hr = instrument->SetupMethod(sampler.methodText, 0, 0, std::u16string());
            FAILED(hr)) {
          // After a refused method the component is asked whether it lists an error of its own.
          // The flag starts at 0, so a status call that writes nothing leads to the plain
          // SetupMethod message.
          LONG state = 0;
          BYTE offersError = 0;
          if (SUCCEEDED(instrument->GetStatus(&state, &offersError))) {
            sampler.logger.LogFormat(LogType::Information, LogLevel::Trace,
                                     "SetupMethod() invoked GetStatus() call returned with output "
                                     "param\n:currentState:%d\tbOffersError:%d",
                                     static_cast<int>(state), static_cast<int>(offersError));
          }
          // FatalAlarm fills the error text from the component's list, and that text is then
          // latched as the reason. A list with warnings alone is not taken as the cause.
          if (offersError && sampler.FatalAlarm()) {
            connection.LatchError(connection.ErrorText());
          } else {
            connection.FailedMessage(hr, "SetupMethod");
          }
          sampler.methodText.clear();
          return 0;
        }
        sampler.logger.LogFormat(LogType::Information, LogLevel::Trace,
                                 "SetupMethod() call return value: %d\tbNoEventRun : %d", 0, 0);

        // Reset before the decision below, so that a method which sets up no channels does not
        // leave an earlier method's channels marked open.
        sampler.readbacks.open = false;
        int value74 = 0;
        int value75 = 0;
        ReadHplcImportFlags(value74, value75);
        // Either flag above zero is enough to leave the channels alone: 0 and 1 sets up none,
        // while 0 and 0 does so if the component has a detector.
        if (value74 <= 0 && value75 <= 0 && sampler.Detector())
          SetUpReadbackChannels(sampler.methodText);

        // Cleared only here because SetUpReadbackChannels reads the text by reference.
        sampler.methodText.clear();
        return result;
      },
      [&] {
        // An exception can skip the clears above, so the text is dropped here as well.
        sampler.methodText.clear();
        return 0;
      });
}

int CCorvanGenAutosamplerPlugInCtrl::LoadMethod(const std::string& name) {
  return LoadMethod(name, std::string());
}

int CCorvanGenAutosamplerPlugInCtrl::StartMethod() {
  AutosamplerControlState& sampler = *m_state;
  return sampler.Guard("StartMethod", 0, [&] {
    sampler.Trace("StartMethod() method with no parameters called");
    StartMethodParams params;

    // Read as a double because the registry reader fills one, then narrowed to the float that
    // DrawSample is given.
    double volume = kDefaultVolume;
    if (platform::host::ReadRegistryPathDouble(kInjectVolumePath, &volume)) {
      params.volume = static_cast<float>(volume);
    } else {
      sampler.logger.Log(LogType::Warning, LogLevel::Trace,
                         "Injection volume could not read from the registry");
      params.volume = kDefaultVolume;
    }

    std::string vial = kDefaultVial;
    if (!platform::host::ReadRegistryPathString(kVialRefPath, &vial)) {
      sampler.logger.Log(LogType::Warning, LogLevel::Trace,
                         "Vial Reference could not read from the registry");
      // Set again, so that the default holds whatever a failed read left in the string.
      vial = kDefaultVial;
    }
    params.position = vial;

    // The sampler is told the bed either way; a refused vial is latched for the host to see.
    ValidateSampleParameters(platform::ToUtf16(params.position), params);
    // The answer is the injection's alone. Unlike the overload that takes a position, this one
    // goes on to the injection after a refused validation.
    return StartInjection(params);
  });
}

int CCorvanGenAutosamplerPlugInCtrl::StartMethod(const std::string& /*name*/) {
  return StartMethod();
}

int CCorvanGenAutosamplerPlugInCtrl::StartMethod(const std::string& /*name*/,
                                                 const std::string& position, float volume) {
  AutosamplerControlState& sampler = *m_state;
  return sampler.Guard("StartMethod", 0, [&] {
    StartMethodParams params;
    params.position = position;
    params.volume = volume;
    int result = 1;
    // A 1 here also covers a component that does not implement SetBedLayout, so such a sampler
    // still injects.
    if (ValidateSampleParameters(platform::ToUtf16(position), params) == 1)
      result = StartInjection(params);
    return result;
  });
}

// Describes the bed to the component first and then has it judge the vial and volume, handing over
// the same layout text again with the question. A failure is latched here, so callers need only
// look at the returned value.
int CCorvanGenAutosamplerPlugInCtrl::ValidateSampleParameters(const std::u16string& vial,
                                                              const StartMethodParams& params) {
  AutosamplerControlState& sampler = *m_state;
  ComponentConnection& connection = sampler.connection;
  return sampler.Guard("ValidateSampleParameters", 0, [&] {
    std::u16string bedLayout;
    CopyRackPlateInfoToXML(bedLayout);

    IAutosampler* autosampler = sampler.Autosampler();
    if (!autosampler) {
      // Nothing can be validated without the component; the host sees why at its next poll.
      if (!connection.ErrorLatched()) connection.LatchError(kNotCreated);
      return 0;
    }

    sampler.Trace("SetBedLayout() HVR method called");
    // Empty text means that the description could not be built. The component then keeps whatever
    // layout it has, and the validation below still runs.
    if (!bedLayout.empty()) {
      const HRESULT hr = autosampler->SetBedLayout(bedLayout);
      // E_NOTIMPL is itself a failure code, so it must be tested before FAILED. It ends the check
      // as passed, without asking about the vial.
      if (hr == E_NOTIMPL) {
        sampler.logger.Log(LogType::FatalError, LogLevel::Release,
                           "SetBedLayout() not implemented");
        return 1;
      }
      if (FAILED(hr)) {
        connection.FailedMessage(hr, "SetBedLayout()");
        return 0;
      }
    }

    sampler.Trace("ValidateSampleParameters() HVR method called");
    // Starts as valid, so a component that succeeds without writing the flag counts as accepting
    // the sample.
    BYTE valid = 1;
    const HRESULT hr =
        autosampler->ValidateSampleParameters(vial, params.volume, vial, bedLayout, &valid);
    // Only logged here: unlike for SetBedLayout, the code then falls into the failure branch below
    // and the sample is refused.
    if (hr == E_NOTIMPL) {
      sampler.logger.Log(LogType::FatalError, LogLevel::Release,
                         "ValidateSampleParameters() not implemented");
    }
    if (FAILED(hr) || valid == 0) {
      connection.FailedMessage(hr, "ValidateSampleParameters()");
      return 0;
    }
    sampler.logger.LogFormat(LogType::Information, LogLevel::Trace,
                             "ValidateSampleParameters() ouput return params:bValidateOK:%d",
                             static_cast<int>(valid));
    return 1;
  });
}

// Enables the run, checks the component for a fatal error and only then draws. DrawSample stays
// last so that a failed EnableRun or a fatal error ends the call before any sample is taken.
int CCorvanGenAutosamplerPlugInCtrl::StartInjection(const StartMethodParams& params) {
  AutosamplerControlState& sampler = *m_state;
  ComponentConnection& connection = sampler.connection;
  return sampler.Guard("StartInjection", 0, [&] {
    IAutosampler* autosampler = sampler.Autosampler();
    IInstrument* instrument = sampler.Instrument();
    if (!autosampler || !instrument) {
      // No sample is drawn without a component; saying so keeps the host from acquiring a run
      // that never had an injection.
      if (!connection.ErrorLatched()) connection.LatchError(kNotCreated);
      sampler.Trace("Exiting StartInjection");
      return 0;
    }

    sampler.Trace("TriggerMethod() called");
    // Only a GC system is triggered, and that happens before its run is enabled.
    if (connection.ComponentKind() == kGCSystemKind) instrument->TriggerMethod();

    const NextSample next = LookUpNextSample();
    // The method's flag counts only when there is a next sample. On the last sample of the list a
    // flag of 1 is passed as 0.
    const BYTE injectAhead = next.present ? sampler.injectAhead : 0;

    sampler.Trace("EnableRun() HVR method called ");
    if (const HRESULT hr = instrument->EnableRun(1, 0); FAILED(hr)) {
      connection.FailedMessage(hr, "EnableRun");
      return 0;
    }

    LONG state = 0;
    BYTE offersError = 0;
    const HRESULT statusResult = instrument->GetStatus(&state, &offersError);
    if (SUCCEEDED(statusResult)) {
      sampler.logger.LogFormat(LogType::Information, LogLevel::Trace,
                               "StartInjection() invoked GetStatus() call returned with output "
                               "param\n:currentState:%d\tbOffersError:%d",
                               static_cast<int>(state), static_cast<int>(offersError));
    }
    // Warnings do not stop the injection. The list is read only when the status offers an error,
    // and an error already latched, such as a refused vial, keeps its text.
    if (offersError && sampler.FatalAlarm()) {
      connection.FailedMessage(statusResult, "Starting Injection");
      return 0;
    }

    sampler.logger.LogFormat(
        LogType::Information, LogLevel::Trace,
        "DrawSample() called with param: Current injection volume:%f\tcurrent vial "
        "location:%s\nNext sample injection volume:%f\tcurrent vial location:%s",
        static_cast<double>(params.volume), params.position.c_str(),
        static_cast<double>(next.volume), next.vial.c_str());
    // The current sample and the next one go in a single call, with both vials converted to 16-bit
    // text. With no next sample, the last two arguments are a zero volume and an empty vial.
    if (const HRESULT hr =
            autosampler->DrawSample(params.volume, platform::ToUtf16(params.position), injectAhead,
                                    next.volume, platform::ToUtf16(next.vial));
        FAILED(hr)) {
      connection.FailedMessage(hr, "Starting Injection");
      return 0;
    }
    sampler.Trace("Exiting StartInjection");
    // The running flag is not set here; ReadStatus sets it once the component reports the running
    // state, and until then MethodRunning does not show this injection.
    return 1;
  });
}
