// The raw store under SIGKILL: a writer of its own (helpers/RawCrashChild.cpp) is killed at
// random moments, and every file it leaves passes SQLite's integrity check and holds every point
// the writer had flushed before it died.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace {

constexpr int kKills = 20;
// Real time: only a bound on a writer that has stopped reporting, never waited out otherwise.
constexpr int kReportPatienceMs = 60000;

struct Flushed {
  long readback = 0;  // points per readback channel
  long spectra = 0;
  long analog = 0;
};

// The child's end of the pipe becomes its stdout; the variables point it at the scratch folder.
class Writer {
 public:
  Writer(const std::string& folder, const std::string& file) {
    int fds[2];
    if (::pipe(fds) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    read_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> variables = {"INLET_REGISTRY=" + folder + "/registry.reg",
                                          "INLET_DATA_ROOT=" + folder + "/data",
                                          "INLET_EVENT_LOG=" + folder + "/events.log"};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("INLET_", 0) != 0) variables.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = INLET_RAW_CRASH_CHILD_PATH;
    std::string argument = file;
    char* argv[] = {program.data(), argument.data(), nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
      pid_ = -1;
    }
  }
  ~Writer() {
    Kill();
    if (read_ >= 0) ::close(read_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Reads report lines until `count` have come; false when the writer stops reporting.
  bool ReadReports(int count) {
    while (count > 0) {
      pollfd ready{read_, POLLIN, 0};
      if (::poll(&ready, 1, kReportPatienceMs) != 1) return false;
      char chunk[4096];
      const ssize_t got = ::read(read_, chunk, sizeof chunk);
      if (got <= 0) return false;
      pending_.append(chunk, static_cast<std::size_t>(got));
      for (std::size_t end = pending_.find('\n'); end != std::string::npos;
           end = pending_.find('\n')) {
        Flushed f;
        if (std::sscanf(pending_.c_str(), "%ld %ld %ld", &f.readback, &f.spectra, &f.analog) == 3)
          last_ = f;
        pending_.erase(0, end + 1);
        --count;
      }
    }
    return true;
  }

  // Kills the writer and takes in the reports it managed to send before it died.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    killedBySignal_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    pid_ = -1;
    char chunk[4096];
    for (ssize_t got; (got = ::read(read_, chunk, sizeof chunk)) > 0;)
      pending_.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end = pending_.find('\n'); end != std::string::npos;
         end = pending_.find('\n')) {
      Flushed f;
      if (std::sscanf(pending_.c_str(), "%ld %ld %ld", &f.readback, &f.spectra, &f.analog) == 3)
        last_ = f;
      pending_.erase(0, end + 1);
    }
  }

  const Flushed& LastFlushed() const { return last_; }
  bool KilledBySignal() const { return killedBySignal_; }

 private:
  pid_t pid_ = -1;
  int read_ = -1;
  std::string pending_;
  Flushed last_;
  bool killedBySignal_ = false;
};

class Database {
 public:
  // Read-write, as the next host to open the file would: SQLite recovers the log on opening.
  explicit Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  std::vector<std::string> Texts(const std::string& sql) const {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return rows;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(statement);
    return rows;
  }
  long Number(const std::string& sql) const {
    const std::vector<std::string> rows = Texts(sql);
    return rows.empty() ? -1 : std::stol(rows[0]);
  }

 private:
  sqlite3* db_ = nullptr;
};

// The points of one channel: how many, and how many hold anything but their sequence number.
std::string ChannelCount(const char* openedBy, int channel, bool damaged) {
  return std::string(
             "SELECT COUNT(*) FROM analog_point p JOIN analog_channel c ON p.channel_id = "
             "c.id WHERE c.opened_by = '") +
         openedBy + "' AND c.channel_number = " + std::to_string(channel) +
         (damaged ? " AND p.value != p.seq" : "");
}

TEST(RawStoreCrash, KilledWriterLeavesIntactFilesWithEverythingFlushed) {
  inlet_test::TempDir folder("inlet-raw-crash");
  std::mt19937 random(20240613u);  // fixed: the same moments every run
  std::uniform_int_distribution<int> reports(1, 120);
  std::uniform_int_distribution<int> spins(0, 200000);
  for (int run = 0; run < kKills; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string name = "Crash\\Run" + std::to_string(run) + ".raw";
    Flushed flushed;
    {
      Writer writer(folder.path().string(), name);
      ASSERT_TRUE(writer.ReadReports(reports(random))) << "the writer stopped reporting";
      // A random moment after the last report read: the writer is somewhere in its next batch.
      for (int i = spins(random); i > 0; --i) std::this_thread::yield();
      writer.Kill();
      ASSERT_TRUE(writer.KilledBySignal()) << "the writer ended before it was killed";
      flushed = writer.LastFlushed();
    }
    const Database file(folder.Path("data/Crash/Run" + std::to_string(run) + ".raw"));
    EXPECT_EQ(file.Texts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    for (int channel : {1, 2}) {
      EXPECT_GE(file.Number(ChannelCount("readback", channel, false)), flushed.readback);
      EXPECT_EQ(file.Number(ChannelCount("readback", channel, true)), 0);
    }
    EXPECT_GE(file.Number(ChannelCount("analog", 1, false)), flushed.analog);
    EXPECT_EQ(file.Number(ChannelCount("analog", 1, true)), 0);
    EXPECT_GE(file.Number("SELECT COUNT(*) FROM spectrum"), flushed.spectra);
    EXPECT_EQ(file.Number("SELECT COUNT(*) FROM spectrum WHERE scan_time != seq OR point_count != "
                          "64 OR length(x) != 256 OR length(y) != 256"),
              0);
  }
}

}  // namespace
