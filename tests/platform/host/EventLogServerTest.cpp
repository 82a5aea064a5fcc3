#include "platform/host/EventLogServer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComponentRegistry.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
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
    // As platform::ToUtf8 writes them: a surrogate without its partner becomes U+FFFD.
    {"LoneSurrogatesReplaced", 1, 3, u"A", kTime,
     u"a\xD800"
     u"b\xDC00"
     u"c\xD83D",
     "2026-12-22T15:32:34Z\tInformation\tRelease\tA\ta\xef\xbf\xbd"
     "b\xef\xbf\xbd"
     "c\xef\xbf\xbd"},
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
  static void SetRotation(DWORD maxBytes, DWORD keptFiles) {
    ASSERT_TRUE(
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kLoggingKey, "LogFileMaxBytes", maxBytes));
    ASSERT_TRUE(
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kLoggingKey, "LogFileCount", keptFiles));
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

  // Flushes and reports how many entries did not reach the file.
  static HRESULT Flush(const ComPtr<IEventLogServer>& server, ULONG* unwritten) {
    ComPtr<IEventLogFlush> flush;
    const HRESULT hr = server.As(&flush);
    if (FAILED(hr)) return hr;
    return flush->Flush(unwritten);
  }
  static void ExpectFlushed(const ComPtr<IEventLogServer>& server) {
    ULONG unwritten = 99;
    EXPECT_EQ(Flush(server, &unwritten), S_OK);
    EXPECT_EQ(unwritten, 0u);
  }

  static std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The current file and every rotated one, oldest first; stops at the first number missing.
  static std::vector<fs::path> LogFiles(const fs::path& path) {
    std::vector<fs::path> files;
    for (int n = 1; fs::exists(path.string() + "." + std::to_string(n)); ++n)
      files.insert(files.begin(), path.string() + "." + std::to_string(n));
    if (fs::exists(path)) files.push_back(path);
    return files;
  }

  // Every file is within the limit or holds a single entry, and ends with a whole line.
  static void ExpectWithinLimit(const std::vector<fs::path>& files, std::uintmax_t maxBytes) {
    for (const fs::path& file : files) {
      SCOPED_TRACE(file.string());
      const std::uintmax_t size = fs::file_size(file);
      if (size > maxBytes) {
        EXPECT_EQ(ReadLines(file).size(), 1u);
      }
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_TRUE(text.empty() || text.back() == '\n');
    }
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
  EXPECT_EQ(fs::file_size(path), 0u);  // held back until a flush
  ExpectFlushed(server);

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
  ExpectFlushed(second);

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

// /dev/full takes no byte: every entry accepted since the last flush is counted, whether its
// batch was written by a flush or because it had grown large.
TEST_F(EventLogServerTest, FailedWritesAreCountedAtTheNextFlush) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fail writes";
  SetLogFileValue("/dev/full");
  constexpr HRESULT kDiskFull = MakeHResult(0x80070070);
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(server->WriteEntry(1, 3, u"A", kTime, u"lost"), S_OK);
  ULONG unwritten = 0;
  EXPECT_EQ(Flush(server, &unwritten), kDiskFull);
  EXPECT_EQ(unwritten, 3u);
  ExpectFlushed(server);  // those were told; nothing since

  // Enough for a batch written before the flush, and some held after it.
  const std::u16string text(1000, u'x');
  constexpr ULONG kEntries = 200;
  for (ULONG i = 0; i < kEntries; ++i) EXPECT_EQ(server->WriteEntry(1, 3, u"A", kTime, text), S_OK);
  EXPECT_EQ(Flush(server, &unwritten), kDiskFull);
  EXPECT_EQ(unwritten, kEntries);

  EXPECT_EQ(server->WriteEntry(1, 3, u"A", kTime, u"lost"), S_OK);
  EXPECT_EQ(Flush(server, nullptr), kDiskFull);  // the count is optional, the failure is not
}

// A caller that never flushes cannot be told: the server says it on stderr as it goes.
TEST_F(EventLogServerTest, EntriesLostAtTheEndAreReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fail writes";
  SetLogFileValue("/dev/full");
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);
  const std::u16string text(1000, u'x');
  for (int i = 0; i < 100; ++i) EXPECT_EQ(server->WriteEntry(1, 3, u"A", kTime, text), S_OK);

  ::testing::internal::CaptureStderr();
  server.Reset();
  const std::string reported = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
  EXPECT_NE(reported.find("100 entries"), std::string::npos) << reported;
  EXPECT_NE(reported.find("/dev/full"), std::string::npos) << reported;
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
  shared.Reset();  // what each still holds is written as it goes
  other.Reset();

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

  ComPtr<IEventLogFlush> flush;
  ASSERT_EQ(server.As(&flush), S_OK);
  ComPtr<IUnknown> fromServer;
  ComPtr<IUnknown> fromFlush;
  ASSERT_EQ(server.As(&fromServer), S_OK);
  ASSERT_EQ(flush.As(&fromFlush), S_OK);
  EXPECT_EQ(fromServer.Get(), fromFlush.Get());
}

// Entries of one width, so a limit of a whole number of lines is easy to state.
std::u16string Numbered(int i) {
  std::u16string text = u"entry ";
  text += static_cast<char16_t>(u'0' + i / 10);
  text += static_cast<char16_t>(u'0' + i % 10);
  return text;
}

std::string NumberedLine(int i) {
  return platform::FormatEventLogLine(1, 3, u"A", kTime, Numbered(i));
}

TEST_F(EventLogServerTest, RotationSettingsComeFromTheRegistry) {
  using Rotation = platform::EventLogRotation;
  struct Case {
    const char* name;
    std::optional<DWORD> maxBytes;  // none: the value is absent
    std::optional<DWORD> keptFiles;
    std::uint64_t expectedMaxBytes;
    std::uint32_t expectedKeptFiles;
  };
  const Case cases[] = {
      {"Absent", std::nullopt, std::nullopt, Rotation::kDefaultMaxBytes,
       Rotation::kDefaultKeptFiles},
      {"ZeroMeansTheDefault", 0, 0, Rotation::kDefaultMaxBytes, Rotation::kDefaultKeptFiles},
      {"Smallest", 1, 1, 1, 1},
      {"Largest", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFu, Rotation::kMostKeptFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScopedRegistry fresh;
    if (c.maxBytes)
      platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kLoggingKey, "LogFileMaxBytes", *c.maxBytes);
    if (c.keptFiles)
      platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kLoggingKey, "LogFileCount", *c.keptFiles);
    const Rotation rotation = platform::EventLogRotationSettings();
    EXPECT_EQ(rotation.maxBytes, c.expectedMaxBytes);
    EXPECT_EQ(rotation.keptFiles, c.expectedKeptFiles);
  }

  // Written as text: a decimal number counts, anything else gives the default.
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kLoggingKey, "LogFileMaxBytes", "4096");
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kLoggingKey, "LogFileCount", "10 files");
  const Rotation rotation = platform::EventLogRotationSettings();
  EXPECT_EQ(rotation.maxBytes, 4096u);
  EXPECT_EQ(rotation.keptFiles, Rotation::kDefaultKeptFiles);
}

// Three entries fill a file exactly; ten entries make four files, of which three are kept.
TEST_F(EventLogServerTest, RotatesBeforeAnEntryWouldPassTheLimitAndDropsTheOldest) {
  const fs::path path = dir_.path() / "events.log";
  SetLogFileValue(path.string());
  const std::size_t lineBytes = NumberedLine(0).size() + 1;
  SetRotation(static_cast<DWORD>(3 * lineBytes), 2);
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(server->WriteEntry(1, 3, u"A", kTime, Numbered(i)), S_OK);
  ExpectFlushed(server);

  const std::vector<fs::path> files = LogFiles(path);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_FALSE(fs::exists(path.string() + ".3"));
  const std::vector<std::vector<int>> expected = {{3, 4, 5}, {6, 7, 8}, {9}};
  for (std::size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f].string());
    std::vector<std::string> lines;
    for (int i : expected[f]) lines.push_back(NumberedLine(i));
    EXPECT_EQ(ReadLines(files[f]), lines);
  }
  EXPECT_EQ(fs::file_size(files[0]), 3 * lineBytes);
}

// With files enough to keep everything, the files read oldest first give every entry in order,
// also entries longer than the limit, which get a file of their own.
TEST_F(EventLogServerTest, NothingIsLostAcrossFiles) {
  const fs::path path = dir_.path() / "events.log";
  const std::string earlier(200, 'e');
  std::ofstream(path) << earlier << "\n";  // a file already past the limit is rotated first
  SetLogFileValue(path.string());
  constexpr DWORD kMaxBytes = 120;
  SetRotation(kMaxBytes, 1000);
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);
  std::vector<std::string> written = {earlier};
  for (int i = 0; i < 60; ++i) {
    const std::u16string text(static_cast<std::size_t>((i * 37) % 150), u'a' + i % 26);
    ASSERT_EQ(server->WriteEntry(1, 3, u"A", kTime, text), S_OK);
    written.push_back(platform::FormatEventLogLine(1, 3, u"A", kTime, text));
  }
  ExpectFlushed(server);

  const std::vector<fs::path> files = LogFiles(path);
  std::vector<std::string> read;
  for (const fs::path& file : files) {
    const std::vector<std::string> lines = ReadLines(file);
    read.insert(read.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(read, written);
  EXPECT_EQ(ReadLines(files.front()), std::vector<std::string>{earlier});
  ExpectWithinLimit(files, kMaxBytes);
}

// Two servers on one file, taking turns (each flushing its turn, of one or two entries): a
// rotation by either is seen by the other before its next batch, so the files fill in order as
// if one server wrote them all.
TEST_F(EventLogServerTest, ServersSharingAFileRotateItTogether) {
  const fs::path path = dir_.path() / "events.log";
  SetLogFileValue(path.string());
  SetRotation(static_cast<DWORD>(3 * (NumberedLine(0).size() + 1)), 1000);
  ComPtr<IEventLogServer> servers[2];
  ASSERT_EQ(CreateServer(servers[0]), S_OK);
  ASSERT_EQ(CreateServer(servers[1]), S_OK);
  for (int i = 0, turn = 0; i < 20; ++turn) {
    const ComPtr<IEventLogServer>& server = servers[turn % 2];
    for (int k = 0; k < 1 + turn % 2 && i < 20; ++k, ++i)
      ASSERT_EQ(server->WriteEntry(1, 3, u"A", kTime, Numbered(i)), S_OK);
    ExpectFlushed(server);
  }

  const std::vector<fs::path> files = LogFiles(path);
  ASSERT_EQ(files.size(), 7u);
  for (std::size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f].string());
    std::vector<std::string> lines;
    for (int i = static_cast<int>(3 * f); i < std::min(20, static_cast<int>(3 * f + 3)); ++i)
      lines.push_back(NumberedLine(i));
    EXPECT_EQ(ReadLines(files[f]), lines);
  }
}

// Writers on several threads and two servers while the file rotates: every entry is kept whole,
// and each writer's entries stay in its order.
TEST_F(EventLogServerTest, ConcurrentWritersLoseNothingWhileTheFileRotates) {
  const fs::path path = dir_.path() / "events.log";
  SetLogFileValue(path.string());
  constexpr DWORD kMaxBytes = 1000;
  SetRotation(kMaxBytes, 1000);
  ComPtr<IEventLogServer> servers[2];
  ASSERT_EQ(CreateServer(servers[0]), S_OK);
  ASSERT_EQ(CreateServer(servers[1]), S_OK);

  constexpr int kThreads = 4;
  constexpr int kEntries = 100;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    IEventLogServer* server = servers[t % 2].Get();
    writers.emplace_back([server, t] {
      for (int i = 0; i < kEntries; ++i) {
        const std::u16string text = platform::ToUtf16(std::to_string(t) + " " + std::to_string(i));
        EXPECT_EQ(server->WriteEntry(1, 3, u"W", kTime, text), S_OK);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  servers[0].Reset();
  servers[1].Reset();

  const std::vector<fs::path> files = LogFiles(path);
  EXPECT_GT(files.size(), 2u);
  ExpectWithinLimit(files, kMaxBytes);
  int next[kThreads] = {};
  std::size_t count = 0;
  for (const fs::path& file : files) {
    for (const std::string& line : ReadLines(file)) {
      ++count;
      const std::string text = line.substr(line.rfind('\t') + 1);
      const int t = std::stoi(text);
      ASSERT_GE(t, 0);
      ASSERT_LT(t, kThreads);
      ASSERT_EQ(line, platform::FormatEventLogLine(
                          1, 3, u"W", kTime,
                          platform::ToUtf16(std::to_string(t) + " " + std::to_string(next[t]))));
      ++next[t];
    }
  }
  EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kEntries));
}

// A rotation that cannot rename keeps every entry in the current file and says so once.
TEST_F(EventLogServerTest, FailedRotationKeepsWritingAndReportsOnce) {
  const fs::path path = dir_.path() / "events.log";
  SetLogFileValue(path.string());
  SetRotation(1, 1);  // every entry wants a file of its own
  fs::create_directories(path.string() + ".1/blocker");
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);

  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(server->WriteEntry(1, 3, u"A", kTime, Numbered(i)), S_OK);
  ExpectFlushed(server);
  const std::string reported = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) expected.push_back(NumberedLine(i));
  EXPECT_EQ(ReadLines(path), expected);
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
  EXPECT_NE(reported.find("\"" + path.string() + ".1\""), std::string::npos) << reported;

  // Once the way is clear, rotation resumes with the entries kept so far.
  fs::remove_all(path.string() + ".1");
  EXPECT_EQ(server->WriteEntry(1, 3, u"A", kTime, Numbered(5)), S_OK);
  ExpectFlushed(server);
  EXPECT_EQ(ReadLines(path.string() + ".1"), expected);
  EXPECT_EQ(ReadLines(path), std::vector<std::string>{NumberedLine(5)});
}

// The server formats into its batch on its own; its lines must be the bytes FormatEventLogLine
// gives, for every kind of text and with the time changing back and forth between lines.
TEST_F(EventLogServerTest, WritesTheLinesFormatEventLogLineGives) {
  struct Entry {
    const char* name;
    LONG type;
    LONG level;
    std::u16string component;
    LONG time;
    std::u16string text;
  };
  std::vector<Entry> entries;
  for (const LineCase& c : kLineCases)
    entries.push_back({c.name, c.type, c.level, c.component, c.time, c.text});
  // Escapes and non-ASCII on either side of each eight-unit step.
  std::u16string long_mixed;
  for (int i = 0; i < 700; ++i) long_mixed += u"ab\\cd\tef\u00e9\U0001F600gh\n";
  const Entry more[] = {
      {"Empty", 1, 3, u"", kTime, u""},
      {"OnlyEscapes", 1, 3, u"\\", kTime + 1, u"\t\r\n\\\\"},
      {"EightPlainUnits", 1, 3, u"Pump", kTime, u"12345678"},
      {"EscapeAfterEightPlain", 1, 3, u"Pump", kTime, u"12345678\\"},
      {"EscapeAtTheSeventh", 1, 3, u"Pump", kTime, u"123456\t89abcdefgh"},
      {"NonAsciiAtTheNinth", 1, 3, u"Pump", kTime, u"12345678\u00e9abcdefgh\u2013"},
      {"OtherControlCharactersAsTheyAre", 1, 3, u"A", kTime,
       std::u16string(u"bell\a nul\0 esc\x1b del\x7f", 20)},
      {"ThreeByteAndFourByte", 1, 3, u"\u20ac", kTime, u"\uFFFF\U00010000\U0010FFFF"},
      {"LoneHighBeforeAnother", 1, 3, u"A", kTime, u"\xD800\xD800\xDC00"},
      {"LoneLowFirst", 1, 3, u"\xDC00", kTime,
       u"\xDFFF"
       u"x"},
      {"LoneHighAtTheEndOfABlock", 1, 3, u"A", kTime, u"1234567\xD83D"},
      {"LongPlain", 1, 3, u"A", kTime, std::u16string(5000, u'q')},
      {"LongMixed", 2, 2, u"A", -1, long_mixed},
      {"LongLoneSurrogates", 2, 2, u"A", 0, std::u16string(5000, u'\xD800')},
      {"TimeBackAgain", 3, 1, u"A", kTime, u"x"},
  };
  entries.insert(entries.end(), std::begin(more), std::end(more));

  const fs::path path = dir_.path() / "events.log";
  SetLogFileValue(path.string());
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);
  for (const Entry& e : entries)
    ASSERT_EQ(server->WriteEntry(e.type, e.level, e.component, e.time, e.text), S_OK) << e.name;
  ExpectFlushed(server);

  const std::vector<std::string> lines = ReadLines(path);
  ASSERT_EQ(lines.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    EXPECT_EQ(lines[i], platform::FormatEventLogLine(e.type, e.level, e.component, e.time, e.text))
        << e.name;
  }
}

// Lines go out in batches: large ones as they fill, the rest on Flush, and the file holds whole
// lines, in order, at every point.
TEST_F(EventLogServerTest, BatchesKeepEveryLineInOrder) {
  const fs::path path = dir_.path() / "events.log";
  SetLogFileValue(path.string());
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);

  std::vector<std::string> expected;
  std::uintmax_t bytes = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::u16string text = platform::ToUtf16(
        std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 300), 'v'));
    ASSERT_EQ(server->WriteEntry(1, 3, u"A", kTime, text), S_OK);
    expected.push_back(platform::FormatEventLogLine(1, 3, u"A", kTime, text));
    bytes += expected.back().size() + 1;
  }
  // Some batches were written, and not more than what was accepted.
  const std::vector<std::string> before = ReadLines(path);
  EXPECT_GT(before.size(), 0u);
  EXPECT_LT(fs::file_size(path), bytes);
  ASSERT_LE(before.size(), expected.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), expected.begin()));

  ExpectFlushed(server);
  EXPECT_EQ(ReadLines(path), expected);
  EXPECT_EQ(fs::file_size(path), bytes);
  ExpectFlushed(server);  // nothing held: nothing more written
  EXPECT_EQ(fs::file_size(path), bytes);
}

// The last reference writes what is held, for callers that never flush.
TEST_F(EventLogServerTest, ReleaseWritesWhatIsHeld) {
  const fs::path path = dir_.path() / "events.log";
  SetLogFileValue(path.string());
  ComPtr<IEventLogServer> server;
  ASSERT_EQ(CreateServer(server), S_OK);
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(server->WriteEntry(1, 3, u"A", kTime, Numbered(i)), S_OK);
    expected.push_back(NumberedLine(i));
  }
  EXPECT_EQ(fs::file_size(path), 0u);
  server.Reset();
  EXPECT_EQ(ReadLines(path), expected);
}

// Within one batch each entry still decides on its own whether the file rotates first, counting
// what the file held when the batch started and the lines before it; the same files come of
// flushing after every entry.
TEST_F(EventLogServerTest, RotationIsDecidedPerEntryWithinABatch) {
  // Line bytes for the text length: the time, names, component "A", four tabs and the line end.
  const std::size_t header = platform::FormatEventLogLine(1, 3, u"A", kTime, u"").size() + 1;
  struct Case {
    const char* name;
    std::size_t held;  // bytes already in the file, 0 for none
    DWORD maxBytes;
    std::vector<std::size_t> lineBytes;
    std::vector<std::vector<int>> files;  // entries per file, oldest first; -1: what was held
  };
  const Case cases[] = {
      {"AllFit", 0, 1000, {50, 50, 50, 50, 50}, {{0, 1, 2, 3, 4}}},
      {"ExactlyFull", 0, 100, {50, 50, 50, 50}, {{0, 1}, {2, 3}}},
      {"MixedSizes", 0, 100, {60, 50, 50, 101, 48, 52, 49}, {{0}, {1, 2}, {3}, {4, 5}, {6}}},
      {"EveryEntryAlone", 0, 1, {50, 60, 70}, {{0}, {1}, {2}}},
      {"HeldFileFillsUp", 100, 150, {50, 50}, {{-1, 0}, {1}}},
      {"HeldFilePastTheLimit", 200, 150, {50}, {{-1}, {0}}},
  };
  for (const bool flushEach : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (flushEach ? ", flushing each" : ", one batch"));
      inlet_test::TempDir dir("inlet-eventlog-rotation");
      const fs::path path = dir.path() / "events.log";
      const std::string held = c.held ? std::string(c.held - 1, 'h') : std::string();
      if (c.held) std::ofstream(path) << held << "\n";
      SetLogFileValue(path.string());
      SetRotation(c.maxBytes, 1000);
      ComPtr<IEventLogServer> server;
      ASSERT_EQ(CreateServer(server), S_OK);
      std::vector<std::string> lines;
      for (std::size_t i = 0; i < c.lineBytes.size(); ++i) {
        ASSERT_GE(c.lineBytes[i], header + 4);
        std::u16string text = platform::ToUtf16(std::to_string(i) + " ");
        text.resize(c.lineBytes[i] - header, u'z');
        ASSERT_EQ(server->WriteEntry(1, 3, u"A", kTime, text), S_OK);
        lines.push_back(platform::FormatEventLogLine(1, 3, u"A", kTime, text));
        ASSERT_EQ(lines.back().size() + 1, c.lineBytes[i]);
        if (flushEach) ExpectFlushed(server);
      }
      ExpectFlushed(server);

      const std::vector<fs::path> files = LogFiles(path);
      ASSERT_EQ(files.size(), c.files.size());
      for (std::size_t f = 0; f < files.size(); ++f) {
        std::vector<std::string> expected;
        for (const int i : c.files[f]) expected.push_back(i < 0 ? held : lines[i]);
        EXPECT_EQ(ReadLines(files[f]), expected) << files[f];
      }
    }
  }
}

}  // namespace
