// Components loaded from shared libraries that the registry names.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/registry/Registry.h"

namespace {

using platform::ComponentRegistry;

// The class examples/component/ExampleInstrument.cpp provides.
constexpr CLSID kExampleInstrument =
    platform::GuidLiteral("{6A3E5C10-2F7B-4D84-9C1E-5B0A7D3F8E21}");
// The classes examples/component/FaultyComponent.cpp misbehaves for.
constexpr CLSID kThrowingEntry = platform::GuidLiteral("{C4D2A0F1-7E35-4B69-8A10-3F5E6D7C8B01}");
constexpr CLSID kNoClassObject = platform::GuidLiteral("{C4D2A0F1-7E35-4B69-8A10-3F5E6D7C8B02}");
constexpr CLSID kThrowingFactory = platform::GuidLiteral("{C4D2A0F1-7E35-4B69-8A10-3F5E6D7C8B03}");
constexpr CLSID kCreatesNothing = platform::GuidLiteral("{C4D2A0F1-7E35-4B69-8A10-3F5E6D7C8B04}");
// Any class the libraries do not provide.
constexpr CLSID kOther = platform::GuidLiteral("{C4D2A0F1-7E35-4B69-8A10-3F5E6D7C8BFF}");

// The build supplies these paths. kExamplePath has to be absolute, since the registry refuses
// other forms, and the tests derive their bare and relative names from it.
const std::string kExamplePath = INLET_EXAMPLE_COMPONENT_PATH;
const std::string kNoEntryPath = INLET_TEST_NO_ENTRY_PATH;
const std::string kFaultyPath = INLET_TEST_FAULTY_COMPONENT_PATH;

// The key is relative to HKEY_CLASSES_ROOT. The first test spells the same key out in its registry
// file text, so the two must stay in step.
std::string ServerKey(REFCLSID clsid) {
  return "CLSID\\" + platform::FormatGuid(clsid) + "\\InprocServer32";
}

// The empty value name means the key's default value, written "@" in a registry file. A failed
// ASSERT here leaves only this helper; the calling test carries on.
void RegisterServer(REFCLSID clsid, const std::string& path) {
  ASSERT_TRUE(platform::RegistrySetString(HKEY_CLASSES_ROOT, ServerKey(clsid), "", path));
}

// Always overwrites *hr, so callers start it at the opposite of what they expect: S_OK before a
// refusal, E_FAIL before a success.
ComPtr<IInstrument> CreateInstrument(REFCLSID clsid, HRESULT* hr) {
  ComPtr<IInstrument> instrument;
  *hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IInstrument>(),
                         instrument.PutVoid());
  return instrument;
}

class ComponentLibraryTest : public ::testing::Test {
 protected:
  // Built anew for each test, so a server registered by one test is not there for the next.
  platform::ScopedRegistry registry_;
};

// The path goes between quotes as it is, which suits paths without backslashes or quotes; registry
// file syntax would need those escaped.
TEST_F(ComponentLibraryTest, CreatesTheExampleComponentFromItsRegistryEntry) {
  // As a registry file would install it.
  registry_.hive().Import("Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID\\" +
                          platform::FormatGuid(kExampleInstrument) + "\\InprocServer32]\n@=\"" +
                          kExamplePath + "\"\n");
  for (int round = 0; round < 2; ++round) {  // the second finds the library loaded
    SCOPED_TRACE(round);
    HRESULT hr = E_FAIL;
    const ComPtr<IInstrument> instrument = CreateInstrument(kExampleInstrument, &hr);
    ASSERT_EQ(hr, S_OK) << platform::LastComponentLoadError();
    EXPECT_EQ(platform::LastComponentLoadError(), "");

    // This text is looked for again in PrintMethod's report below, which shows that the object
    // keeps its state between calls.
    EXPECT_EQ(instrument->Identify(u"<Configuration Module=\"A\"/>", 0), S_OK);
    LONG state = -1;
    // Starts at 1 so that the 0 expected below must have been written by GetStatus.
    BYTE offersError = 1;
    EXPECT_EQ(instrument->GetStatus(&state, &offersError), S_OK);
    EXPECT_EQ(state, kStateIdle);
    EXPECT_EQ(offersError, 0);
    std::u16string report;
    EXPECT_EQ(instrument->PrintMethod(u"<Method/>", u"", 0, &report), S_OK);
    EXPECT_NE(report.find(u"<Configuration Module=\"A\"/>"), std::u16string::npos);
    EXPECT_EQ(instrument->Reserved4(), E_NOTIMPL);

    ComPtr<IDetector> detector;
    EXPECT_EQ(instrument.As(&detector), E_NOINTERFACE);
  }
}

// The rows follow a creation step by step: the registry key, its value, the form of the path,
// loading the file, finding the entry point, calling it, and using the class object it gives.
TEST_F(ComponentLibraryTest, FailuresAreAnsweredWithCodesAndExplained) {
  struct Case {
    const char* name;
    CLSID clsid;
    std::function<void(REFCLSID)> install;
    HRESULT expected;
    const char* explanation;  // part of LastComponentLoadError()
  };
  // The inner lambda copies the string, because it runs long after the temporary that the
  // reference was bound to has gone.
  const auto path = [](const std::string& value) {
    return [value](REFCLSID clsid) { RegisterServer(clsid, value); };
  };
  // BareFileName and HostPath ask for a class the example library does provide, so only the form
  // of the path can cause the refusal. ClassNotInTheLibrary turns this round: a good path and a
  // class the library lacks, explained by the hexadecimal value of CLASS_E_CLASSNOTAVAILABLE.
  const Case cases[] = {
      {"NoKey", kOther, [](REFCLSID) {}, REGDB_E_CLASSNOTREG, "not registered"},
      {"KeyWithoutPath", kOther,
       [](REFCLSID clsid) {
         // The key exists but has no default value, which is explained differently from a key that
         // is absent.
         ASSERT_TRUE(platform::RegistrySetString(HKEY_CLASSES_ROOT, ServerKey(clsid),
                                                 "ThreadingModel", "Apartment"));
       },
       REGDB_E_CLASSNOTREG, "names no library"},
      {"EmptyPath", kOther, path(""), REGDB_E_CLASSNOTREG, "names no library"},
      {"NumberForPath", kOther,
       [](REFCLSID clsid) {
         // A number is not turned into the path "1"; it counts as no path at all.
         ASSERT_TRUE(platform::RegistrySetDword(HKEY_CLASSES_ROOT, ServerKey(clsid), "", 1));
       },
       REGDB_E_CLASSNOTREG, "names no library"},
      {"BareFileName", kExampleInstrument,
       path(std::filesystem::path(kExamplePath).filename().string()), REGDB_E_CLASSNOTREG,
       "absolute path"},
      {"HostPath", kExampleInstrument, path("C:\\Components\\Example.dll"), REGDB_E_CLASSNOTREG,
       "absolute path"},
      {"MissingFile", kOther, path("/nonexistent/inlet/libmissing.so"), CO_E_DLLNOTFOUND,
       "/nonexistent/inlet/libmissing.so"},
      {"NotALibrary", kOther, path("/"), CO_E_DLLNOTFOUND, "cannot load \"/\""},
      {"NoEntryPoint", kOther, path(kNoEntryPath), CO_E_ERRORINDLL,
       "exports no InletGetClassObject"},
      {"ClassNotInTheLibrary", kOther, path(kExamplePath), CLASS_E_CLASSNOTAVAILABLE, "0x80040111"},
      {"EntryPointThrows", kThrowingEntry, path(kFaultyPath), E_FAIL, "threw"},
      {"EntryPointGivesNothing", kNoClassObject, path(kFaultyPath), E_UNEXPECTED,
       "no class object"},
      {"ClassObjectThrows", kThrowingFactory, path(kFaultyPath), E_FAIL, "threw"},
      {"ClassObjectCreatesNothing", kCreatesNothing, path(kFaultyPath), E_UNEXPECTED,
       "created nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Many rows share kOther, so each gets a registry of its own; otherwise a key left by one row
    // would change the next.
    const platform::ScopedRegistry hive;
    c.install(c.clsid);
    // Points at itself only to be non-null, so the nullptr check below proves that Create cleared
    // it.
    void* out = &out;
    EXPECT_EQ(ComponentRegistry::Instance().Create(c.clsid, IidOf<IInstrument>(), &out),
              c.expected);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(platform::LastComponentLoadError().find(c.explanation), std::string::npos)
        << platform::LastComponentLoadError();
  }
}

TEST_F(ComponentLibraryTest, MissingFileExplanationCarriesTheLoadersReason) {
  RegisterServer(kOther, "/nonexistent/inlet/libmissing.so");
  HRESULT hr = S_OK;
  CreateInstrument(kOther, &hr);
  EXPECT_EQ(hr, CO_E_DLLNOTFOUND);
  // The wording is the system's own for a missing file, passed on inside the explanation.
  EXPECT_NE(platform::LastComponentLoadError().find("No such file"), std::string::npos)
      << platform::LastComponentLoadError();
}

// Changes the working directory for a scope.
class ScopedWorkingDirectory {
 public:
  // The old directory is saved before the change, and the destructor restores it even when an
  // ASSERT leaves the test early. The working directory belongs to the whole process, so other
  // threads see the change too.
  explicit ScopedWorkingDirectory(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

TEST_F(ComponentLibraryTest, RelativePathIsNotLoadedFromTheWorkingDirectory) {
  const std::filesystem::path library(kExamplePath);
  const ScopedWorkingDirectory inside(library.parent_path());
  // Proves the file can be reached from here, so the refusals below come from the path being
  // relative and not from a missing file.
  ASSERT_TRUE(std::filesystem::exists(library.filename()));
  // For a library /a/b/libx.so these are "./libx.so" and "../b/libx.so", and both lead to the real
  // file from /a/b.
  for (const std::string& relative :
       {"./" + library.filename().string(),
        "../" + library.parent_path().filename().string() + "/" + library.filename().string()}) {
    SCOPED_TRACE(relative);
    RegisterServer(kExampleInstrument, relative);
    HRESULT hr = S_OK;
    EXPECT_FALSE(CreateInstrument(kExampleInstrument, &hr));
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    EXPECT_NE(platform::LastComponentLoadError().find(relative), std::string::npos);
  }
}

TEST_F(ComponentLibraryTest, RegistrationInCodeComesBeforeTheRegistry) {
  // Offers IUnknown alone, so a request for IInstrument fails in a way that tells this factory
  // apart from the library.
  struct Marker final : platform::ComObject<IUnknown> {};
  RegisterServer(kExampleInstrument, kExamplePath);
  int codeCreations = 0;
  {
    // Holds only until the end of the block. The counter is captured by reference and declared
    // outside, so it outlives the registration.
    const platform::ComponentRegistration inCode = ComponentRegistry::Instance().Register(
        kExampleInstrument, [&codeCreations](REFIID iid, void** out) {
          ++codeCreations;
          return platform::CreateComObject<Marker>(iid, out);
        });
    HRESULT hr = S_OK;
    EXPECT_FALSE(CreateInstrument(kExampleInstrument, &hr));
    EXPECT_EQ(hr, E_NOINTERFACE);  // the marker offers no IInstrument; the library is not asked
    EXPECT_EQ(codeCreations, 1);
  }
  // With the registration gone, the same class now comes from the library, and the count staying
  // at 1 shows the factory was not asked again.
  HRESULT hr = E_FAIL;
  EXPECT_TRUE(CreateInstrument(kExampleInstrument, &hr));
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(codeCreations, 1);
}

TEST_F(ComponentLibraryTest, ThreadsLoadAtOnceAndKeepTheirOwnExplanation) {
  RegisterServer(kExampleInstrument, kExamplePath);
  RegisterServer(kOther, "relative.so");
  constexpr int kThreads = 4;
  // Sized before any thread starts, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<HRESULT> created(kThreads, E_FAIL);
  std::vector<std::string> explanations(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &created, &explanations] {
      // The refusal comes first on purpose: it sets an explanation that the later success has to
      // clear.
      HRESULT refused = S_OK;
      CreateInstrument(kOther, &refused);
      HRESULT hr = E_FAIL;
      const ComPtr<IInstrument> instrument = CreateInstrument(kExampleInstrument, &hr);
      LONG state = -1;
      BYTE offersError = 0;
      if (SUCCEEDED(hr)) hr = instrument->GetStatus(&state, &offersError);
      // Folds creation, GetStatus, the idle state and the earlier refusal into one code; if any of
      // them is wrong the result is E_FAIL.
      created[t] =
          SUCCEEDED(hr) && state == kStateIdle && refused == REGDB_E_CLASSNOTREG ? S_OK : E_FAIL;
      explanations[t] = platform::LastComponentLoadError();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(created[t], S_OK) << t;
    EXPECT_EQ(explanations[t], "") << t;  // the success cleared that thread's refusal
  }

  HRESULT hr = S_OK;
  CreateInstrument(kOther, &hr);
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  const std::string mine = platform::LastComponentLoadError();
  // Starts non-empty, so the empty string expected below must come from the new thread's own call.
  std::string other = "unset";
  std::thread([&other] { other = platform::LastComponentLoadError(); }).join();
  EXPECT_NE(mine, "");
  EXPECT_EQ(other, "");
}

}  // namespace
