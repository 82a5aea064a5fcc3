#include "platform/host/EventLogServer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComponentRegistry.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr char kLoggingKey[] = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging";
constexpr char kEnvironment[] = "INLET_EVENT_LOG";
constexpr LONG kTime = 1797953554;  // 2026-12-22T15:32:34Z

struct LineCase {
  const char* name;
  LONG type;
  LONG level;
  std::u16string component;
  LONG time;
  std::u16string text;
  std::string expected;
};

const LineCase kLineCases[] = {
    {"Plain", 1, 3, u"Pump", kTime, u"Pump ready",
     "2026-12-22T15:32:34Z\tInformation\tRelease\tPump\tPump ready"},
    {"EveryTypeAndLevelName", 2, 1, u"A", 0, u"", "1970-01-01T00:00:00Z\tWarning\tTrace\tA\t"},
    {"ErrorDebug", 3, 2, u"A", kTime, u"x", "2026-12-22T15:32:34Z\tError\tDebug\tA\tx"},
    {"FatalNone", 4, 4, u"A", 2147483647, u"x", "2038-01-19T03:14:07Z\tFatalError\tNone\tA\tx"},
    {"UnknownNamesAsNumbers", 0, -7, u"A", kTime, u"x", "2026-12-22T15:32:34Z\t0\t-7\tA\tx"},
    {"BeforeTheEpoch", 5, 9, u"A", -1, u"x", "1969-12-31T23:59:59Z\t5\t9\tA\tx"},
    {"ControlCharactersEscaped", 3, 3, u"Det\tector\\1", kTime, u"line1\nline2\r\ttab \\ end",
     "2026-12-22T15:32:34Z\tError\tRelease\tDet\\tector\\\\1\tline1\\nline2\\r\\ttab \\\\ end"},
    {"NonAscii", 1, 3, u"D\u00e9tecteur", kTime, u"\u00b5L/min \u2013 \U0001F600",
     "2026-12-22T15:32:34Z\tInformation\tRelease\tD\xc3\xa9tecteur\t\xc2\xb5L/min \xe2\x80\x93 "
     "\xf0\x9f\x98\x80"},
};

class EventLogLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(EventLogLineTest, FormatsOneLine) {
  const LineCase& c = GetParam();
  const std::string line =
      platform::FormatEventLogLine(c.type, c.level, c.component, c.time, c.text);
  EXPECT_EQ(line, c.expected);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Entries, EventLogLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A fresh registry, no INLET_EVENT_LOG and a temporary folder for each test.
class EventLogServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* saved = getenv(kEnvironment)) savedEnvironment_ = saved;
    unsetenv(kEnvironment);
  }
  void TearDown() override {
    if (savedEnvironment_) {
      setenv(kEnvironment, savedEnvironment_->c_str(), 1);
    } else {
      unsetenv(kEnvironment);
    }
  }

  static void SetLogFileValue(const std::string& path) {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, kLoggingKey, "LogFile", path));
  }

  // Created the way the logging thread does: the basic interface, run, then the entry interface.
  static HRESULT CreateServer(ComPtr<IEventLogServer>& server) {
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(CLSID_EventLogServer, nullptr, CLSCTX_ALL, IidOf<IUnknown>(),
                                  unknown.PutVoid());
    if (FAILED(hr)) return hr;
    hr = OleRun(unknown.Get());
    if (FAILED(hr)) return hr;
    return unknown.As(&server);
  }

  static std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  platform::ScopedRegistry registry_;
  inlet_test::TempDir dir_{"inlet-eventlog"};
  std::optional<std::string> savedEnvironment_;
};

TEST_F(EventLogServerTest, PathComesFromRegistryThenEnvironmentThenRegistryFolder) {
  EXPECT_EQ(platform::EventLogFilePath(), "events.log");  // memory-only registry

  const fs::path registryFile = dir_.path() / "config" / "registry.reg";
  auto fileBacked = std::make_shared<platform::RegistryHive>();
  fileBacked->SetBackingFile(registryFile.string());
  {
    platform::ScopedRegistry backed(fileBacked);
    EXPECT_EQ(platform::EventLogFilePath(), (dir_.path() / "config" / "events.log").string());
  }

  setenv(kEnvironment, (dir_.path() / "from-env.log").c_str(), 1);
  EXPECT_EQ(platform::EventLogFilePath(), (dir_.path() / "from-env.log").string());

  SetLogFileValue("");  // an empty value names no file
  EXPECT_EQ(platform::EventLogFilePath(), (dir_.path() / "from-env.log").string());

  SetLogFileValue((dir_.path() / "from-registry.log").string());
  EXPECT_EQ(platform::EventLogFilePath(), (dir_.path() / "from-registry.log").string());

  setenv(kEnvironment, "", 1);
  unsetenv(kEnvironment);
  EXPECT_EQ(platform::EventLogFilePath(), (dir_.path() / "from-registry.log").string());
}

TEST_F(EventLogServerTest, AppendsOneLinePerEntry) {
  const fs::path path = dir_.path() / "logs" / "today" / "events.log";  // folders made on creation
  SetLogFileValue(path.string());
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);

  EXPECT_EQ(server->WriteEntry(1, 3, u"Pump", kTime, u"Pump ready"), S_OK);
  EXPECT_EQ(server->WriteEntry(3, 1, u"Detector", kTime + 1, u"a\nb\rc\td\\e"), S_OK);
  EXPECT_EQ(server->WriteEntry(2, 2, u"D\u00e9tecteur", kTime + 2, u"\u00b5L"), S_OK);

  const std::vector<std::string> lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "2026-12-22T15:32:34Z\tInformation\tRelease\tPump\tPump ready");
  EXPECT_EQ(lines[1], "2026-12-22T15:32:35Z\tError\tTrace\tDetector\ta\\nb\\rc\\td\\\\e");
  EXPECT_EQ(lines[2], "2026-12-22T15:32:36Z\tWarning\tDebug\tD\xc3\xa9tecteur\t\xc2\xb5L");
}

TEST_F(EventLogServerTest, KeepsWhatTheFileHeld) {
  const fs::path path = dir_.path() / "events.log";
  std::ofstream(path) << "earlier entry\n";
  setenv(kEnvironment, path.c_str(), 1);
  {
    ComPtr<IEventLogServer> first;
    ASSERT_EQ(CreateServer(first), S_OK);
    EXPECT_EQ(first->WriteEntry(1, 3, u"A", kTime, u"one"), S_OK);
  }
  ComPtr<IEventLogServer> second;
  ASSERT_EQ(CreateServer(second), S_OK);
  EXPECT_EQ(second->WriteEntry(1, 3, u"A", kTime, u"two"), S_OK);

  const std::vector<std::string> lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier entry");
  EXPECT_EQ(lines[2], platform::FormatEventLogLine(1, 3, u"A", kTime, u"two"));
}

TEST_F(EventLogServerTest, CreationFailsWhenTheFileCannotBeOpened) {
  const fs::path plainFile = dir_.path() / "plain";
  std::ofstream(plainFile) << "x";
  struct Case {
    const char* name;
    fs::path path;
    HRESULT expected;
  };
  const Case cases[] = {
      {"PathIsAFolder", dir_.path(), E_ACCESSDENIED},
      {"ParentIsAFile", plainFile / "events.log", MakeHResult(0x80070003)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLogFileValue(c.path.string());
    void* out = &out;
    const HRESULT hr =
        CoCreateInstance(CLSID_EventLogServer, nullptr, CLSCTX_ALL, IidOf<IEventLogServer>(), &out);
    EXPECT_EQ(hr, c.expected);
    EXPECT_FALSE(platform::HResultMessage(hr).empty());
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(EventLogServerTest, FailedWriteIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fail writes";
  SetLogFileValue("/dev/full");
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);
  EXPECT_EQ(server->WriteEntry(1, 3, u"A", kTime, u"lost"), E_FAIL);
}

TEST_F(EventLogServerTest, ConcurrentWritersNeverSplitALine) {
  const fs::path path = dir_.path() / "events.log";
  SetLogFileValue(path.string());
  ComPtr<IEventLogServer> shared;
  ComPtr<IEventLogServer> other;  // a second server on the same file
  ASSERT_EQ(CreateServer(shared), S_OK);
  ASSERT_EQ(CreateServer(other), S_OK);

  constexpr int kThreads = 4;
  constexpr int kEntries = 200;
  const std::u16string text(500, u'x');  // long enough to matter if writes were split
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    IEventLogServer* server = (t % 2 == 0 ? shared : other).Get();
    writers.emplace_back([server, &text] {
      for (int i = 0; i < kEntries; ++i)
        EXPECT_EQ(server->WriteEntry(1, 3, u"W", kTime, text), S_OK);
    });
  }
  for (auto& writer : writers) writer.join();

  const std::string expected = platform::FormatEventLogLine(1, 3, u"W", kTime, text);
  const std::vector<std::string> lines = ReadLines(path);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEntries));
  for (const std::string& line : lines) ASSERT_EQ(line, expected);
}

TEST_F(EventLogServerTest, AnswersOnlyItsOwnInterfaces) {
  SetLogFileValue((dir_.path() / "events.log").string());
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(server.As(&dispatch), S_OK);
  UINT count = 1;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(count, 0u);
}

}  // namespace
