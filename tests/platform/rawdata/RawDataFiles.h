/*
 * Opens an SQLite file read-only and turns query results into plain C++ values for tests to
 * compare. A RawFile holds its connection for its whole life; Query copies result rows into Cells,
 * and Integer and Text pick the first cell of the first row from that. DecodeFloats unpacks a blob
 * cell. Open and SQL errors become test failures, and the caller goes on with an empty result.
 */
#pragma once
// Reading raw data files back with the SQLite C API.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace raw_test {

// A blob fills just blob; other types fill integer, real and text together by SQLite's
// conversions. NULL reads as zero and empty text, so type alone tells it from a stored 0.
struct Cell {
  int type = SQLITE_NULL;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string text;
  std::vector<unsigned char> blob;
};
using Row = std::vector<Cell>;

// Little-endian float32 array, as the files store spectra.
inline std::vector<float> DecodeFloats(const std::vector<unsigned char>& bytes) {
  std::vector<float> values(bytes.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The shifts make the result independent of host byte order: 00 00 80 3F gives 0x3F800000,
    // which is 1.0f.
    const std::uint32_t bits = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                               std::uint32_t{bytes[4 * i + 2]} << 16 |
                               std::uint32_t{bytes[4 * i + 3]} << 24;
    values[i] = std::bit_cast<float>(bits);
  }
  return values;
}

// A read-only connection to one raw data file.
class RawFile {
 public:
  explicit RawFile(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
    }
  }
  ~RawFile() { sqlite3_close(db_); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  std::vector<Row> Query(const std::string& sql) const {
    std::vector<Row> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return rows;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        Cell cell;
        // The type is read first because SQLite leaves it undefined once a column has been
        // converted.
        cell.type = sqlite3_column_type(statement, i);
        if (cell.type == SQLITE_BLOB) {
          const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(statement, i));
          cell.blob.assign(blob, blob + sqlite3_column_bytes(statement, i));
        } else {
          cell.integer = sqlite3_column_int64(statement, i);
          cell.real = sqlite3_column_double(statement, i);
          if (const unsigned char* text = sqlite3_column_text(statement, i))
            cell.text = reinterpret_cast<const char*>(text);
        }
        row.push_back(std::move(cell));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
  }

  std::int64_t Integer(const std::string& sql) const {
    std::vector<Row> rows = Query(sql);
    // No row gives -1, while a NULL cell gives 0.
    return rows.empty() || rows[0].empty() ? -1 : rows[0][0].integer;
  }
  std::string Text(const std::string& sql) const {
    std::vector<Row> rows = Query(sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0].text;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace raw_test
