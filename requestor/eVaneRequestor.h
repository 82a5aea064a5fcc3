#pragma once
// The identity of whoever asks an instrument-control component for exclusive control: workstation,
// user, project and sample set, as the small XML document the component receives with the request.

#include <memory>
#include <string>

class CeVaneRequestor {
 public:
  // Builds Requestor with the empty children Database, User, Project, System and SampleSet.
  CeVaneRequestor();
  virtual ~CeVaneRequestor();
  CeVaneRequestor(const CeVaneRequestor&) = delete;
  CeVaneRequestor& operator=(const CeVaneRequestor&) = delete;

  // Each replaces the text of its element with the given 8-bit text.
  void SetSystem(const std::string& text);
  void SetUser(const std::string& text);
  void SetProject(const std::string& text);
  void SetSampleSet(const std::string& text);

  // The whole document, without an XML declaration; empty when the document could not be made.
  void GetXml(std::u16string& out) const;

 private:
  class CeVaneRequestorData;
  std::unique_ptr<CeVaneRequestorData> data_;
};

// The requester text every control sends with its request for exclusive control.
std::u16string BuildRequestorXml(const std::string& user, const std::string& system,
                                 const std::string& project, const std::string& sampleSet);
