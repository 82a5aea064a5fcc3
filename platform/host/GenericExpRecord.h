#pragma once
// The host's experiment record of one run. Devices print their method report into it with
// AppendText; the host driver and tests read the collected report back.

#include <memory>
#include <string>
#include <vector>

class CGenericExpRecord {
 public:
  CGenericExpRecord();
  CGenericExpRecord(const CGenericExpRecord&) = delete;
  CGenericExpRecord& operator=(const CGenericExpRecord&) = delete;
  ~CGenericExpRecord();

  // Appends one NUL-terminated text to the report; a null text appends nothing.
  void AppendText(const char* text);

  // The report so far, every appended text in order.
  const std::string& Text() const;
  // Each appended text on its own, in order.
  const std::vector<std::string>& Entries() const;
  void Clear();

 private:
  struct CGenericExpRecordData;
  std::unique_ptr<CGenericExpRecordData> data_;
};
