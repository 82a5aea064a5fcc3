/*
 * Keeps each appended text twice, as a list entry and joined onto one string, so both readers can
 * return references without building anything.
 */
#include "platform/host/GenericExpRecord.h"

struct CGenericExpRecord::CGenericExpRecordData {
  std::string text;
  std::vector<std::string> entries;
};

CGenericExpRecord::CGenericExpRecord() : data_(std::make_unique<CGenericExpRecordData>()) {}

CGenericExpRecord::~CGenericExpRecord() = default;

void CGenericExpRecord::AppendText(const char* text) {
  if (text == nullptr) {
    return;
  }
  // An empty text still adds an entry, though the joined text stays the same.
  data_->entries.emplace_back(text);
  data_->text += data_->entries.back();
}

const std::string& CGenericExpRecord::Text() const {
  return data_->text;
}

const std::vector<std::string>& CGenericExpRecord::Entries() const {
  return data_->entries;
}

void CGenericExpRecord::Clear() {
  data_->text.clear();
  data_->entries.clear();
}
