#pragma once
// A method file's XML, kept for one control operation and handed to the component as it stands:
// only the run time is read or written here. Device subclasses write into it what they take
// from the host's HPLC method file. The numbered virtual operations keep their order, since the
// device methods override them by place.
//
// Loading never fails loudly: a file that cannot be read or parsed leaves an empty document
// (empty XML text, run time 0), and the control that loaded it decides what that means.

#include <memory>
#include <string>

namespace platform {
class XmlDocument;
}

class CCorvanGenPlugInMethod {
 public:
  CCorvanGenPlugInMethod();
  /* 0 */ virtual ~CCorvanGenPlugInMethod();
  CCorvanGenPlugInMethod(const CCorvanGenPlugInMethod&) = delete;
  CCorvanGenPlugInMethod& operator=(const CCorvanGenPlugInMethod&) = delete;

  // Replaces the document with the one in the method file (UTF-8 text).
  /* 1 */ virtual void Load(std::string path);
  // The document's XML text; returns 1, or 0 with `out` untouched when nothing was loaded.
  /* 2 */ virtual int GetMethodXml(std::u16string& out);
  // Take settings over from an HPLC method file; the container itself takes none.
  /* 3 */ virtual void ImportHplcMethod(std::string path);
  /* 4 */ virtual void ImportHplcMethodType0(std::string path);
  /* 5 */ virtual void ImportHplcMethodType2(std::string path);
  // The number in /*/RunTime (minutes); 0 without a document, a node or a leading number.
  /* 6 */ virtual float GetMethodRunTime();
  // Writes "%.3f" of the value into the first of /*/RunTime and /Method/*/RunTime; a document
  // without either stays as it is.
  /* 7 */ virtual void SetMethodRunTime(float value);

 protected:
  // The loaded document, null before the first Load.
  platform::XmlDocument* Document();
  const platform::XmlDocument* Document() const;

 private:
  class CCorvanGenPlugInMethodData;
  std::unique_ptr<CCorvanGenPlugInMethodData> data_;
};
