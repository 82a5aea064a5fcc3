#pragma once
// One plug-in method: the XML document, in the instrument component's own vocabulary, that a
// control sends with SetupMethod, PrintMethod and GetChannels. Device subclasses take settings
// over from the host's HPLC method file. The order of the virtual operations (numbered below) is
// the layout the device methods build on: never reorder, insert or remove one.
//
// Nothing here reports a failure: a missing, empty or malformed method file gives an empty
// document, whose XML text is empty and whose run time is 0.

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
