#include "tools/host/RawChannels.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>

namespace inlet_run {
namespace {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

constexpr char kQuery[] =
    "SELECT g.id, g.opened_by, g.handle_argument, c.channel_number, c.name, c.units,"
    " count(p.seq), coalesce(min(p.time), 0), coalesce(max(p.time), 0), g.closed_at IS NOT NULL"
    " FROM analog_channel c JOIN channel_group g ON g.id = c.group_id"
    " LEFT JOIN analog_point p ON p.channel_id = c.id"
    " GROUP BY c.id ORDER BY c.id";

std::string Text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

bool ReadRawChannels(const std::string& path, std::vector<RawChannel>* channels,
                     std::string* error) {
  channels->clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    *error = path + ": no raw data file";
    return false;
  }
  sqlite3* raw = nullptr;
  // Read-write without create, although nothing is written: the connection's close then
  // removes the write-ahead log files that a read-only one would leave behind.
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, CloseDatabase> db(raw);
  if (opened != SQLITE_OK) {
    *error = path + ": " + (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened));
    return false;
  }
  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(db.get(), kQuery, -1, &rawStatement, nullptr) != SQLITE_OK) {
    *error = path + ": not a raw data file (" + sqlite3_errmsg(db.get()) + ")";
    return false;
  }
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(rawStatement);
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    RawChannel channel;
    channel.groupId = sqlite3_column_int64(statement.get(), 0);
    channel.openedBy = Text(statement.get(), 1);
    channel.handleArgument = sqlite3_column_int(statement.get(), 2);
    channel.channelNumber = sqlite3_column_int(statement.get(), 3);
    channel.name = Text(statement.get(), 4);
    channel.units = Text(statement.get(), 5);
    channel.points = sqlite3_column_int64(statement.get(), 6);
    channel.firstTime = sqlite3_column_double(statement.get(), 7);
    channel.lastTime = sqlite3_column_double(statement.get(), 8);
    channel.closed = sqlite3_column_int(statement.get(), 9) != 0;
    channels->push_back(std::move(channel));
  }
  if (step != SQLITE_DONE) {
    *error = path + ": " + sqlite3_errmsg(db.get());
    return false;
  }
  return true;
}

}  // namespace inlet_run
