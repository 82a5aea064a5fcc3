#pragma once
// The host's secure file library: an access-checked file class that only ever reads, and only
// regular files. Devices, FIFOs and directories are refused, so a configured path can neither
// block the caller nor hand it an endless stream.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Types.h"

class CFileS {
 public:
  static constexpr unsigned modeRead = 0x0000;
  static constexpr unsigned typeBinary = 0x8000;

  CFileS();
  ~CFileS();  // closes the file
  CFileS(const CFileS&) = delete;
  CFileS& operator=(const CFileS&) = delete;

  // Opens a regular file for reading; flags may combine only modeRead and typeBinary. Returns
  // false for any other flag, a missing file, a dangling link, or anything but a regular file.
  // A file already open is closed first.
  bool Open(const std::string& path, unsigned flags);

  // The file's length now, in bytes. Throws platform::FileException when no file is open or the
  // length cannot be read.
  std::uint64_t GetLength() const;

  // Reads up to count bytes, fewer only at the end of the file; returns the bytes read. Throws
  // platform::FileException when no file is open or on an input error.
  UINT Read(void* buffer, UINT count);

  // Closes the file; does nothing when none is open.
  void Close();

 private:
  class CFileSData;
  std::unique_ptr<CFileSData> data_;
};
