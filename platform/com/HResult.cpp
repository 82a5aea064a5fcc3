// Message texts for the result codes the library produces or passes on, as the operating system's
// message lookup gives them.

#include <cstdint>
#include <string>

#include "platform/com/Com.h"

namespace platform {
namespace {

// System error texts; a result code 0x8007xxxx carries system error xxxx.
const char* SystemErrorText(std::uint32_t code) {
  // Gives nullptr for a code that isn't listed, so HResultMessage can tell an unknown code from a
  // known text.
  switch (code) {
    // Reached for S_OK, whose value 0 is taken as a plain system code.
    case 0:
      return "The operation completed successfully.";
    case 1:
      return "Incorrect function.";
    case 2:
      return "The system cannot find the file specified.";
    case 3:
      return "The system cannot find the path specified.";
    case 4:
      return "The system cannot open the file.";
    case 5:
      return "Access is denied.";
    case 6:
      return "The handle is invalid.";
    case 8:
      return "Not enough memory resources are available to process this command.";
    // 14 is 0x0E, so E_OUTOFMEMORY (0x8007000E) gets its text here.
    case 14:
      return "Not enough memory resources are available to complete this operation.";
    case 29:
      return "The system cannot write to the specified device.";
    // 87 is 0x57, so E_INVALIDARG (0x80070057) gets its text here.
    case 87:
      return "The parameter is incorrect.";
    case 112:
      return "There is not enough space on the disk.";
    case 234:
      return "More data is available.";
    case 259:
      return "No more data is available.";
    default:
      return nullptr;
  }
}

// Holds the codes outside the 0x8007xxxx range. E_INVALIDARG and E_OUTOFMEMORY are absent because
// they wrap system errors; the nullptr returned for them sends HResultMessage on to
// SystemErrorText.
const char* ComErrorText(HRESULT hr) {
  switch (hr) {
    case E_NOTIMPL:
      return "Not implemented";
    case E_NOINTERFACE:
      return "No such interface supported";
    case E_POINTER:
      return "Invalid pointer";
    case E_ABORT:
      return "Operation aborted";
    case E_FAIL:
      return "Unspecified error";
    case E_UNEXPECTED:
      return "Catastrophic failure";
    case CLASS_E_NOAGGREGATION:
      return "Class does not support aggregation (or class object is remote and cannot be "
             "aggregated).";
    case CLASS_E_CLASSNOTAVAILABLE:
      return "ClassFactory cannot supply requested class";
    case REGDB_E_CLASSNOTREG:
      return "Class not registered";
    case CO_E_NOTINITIALIZED:
      return "CoInitialize has not been called.";
    case CO_E_CLASSSTRING:
      return "Invalid class string";
    case CO_E_DLLNOTFOUND:
      return "DLL for class not found";
    case CO_E_ERRORINDLL:
      return "Error in the DLL";
    case RPC_E_CHANGED_MODE:
      return "Cannot change thread mode after it is set.";
    case RPC_E_DISCONNECTED:
      return "The object invoked has disconnected from its clients.";
    case RPC_E_SERVERFAULT:
      return "The server threw an exception.";
    case DISP_E_EXCEPTION:
      return "Exception occurred.";
    default:
      return nullptr;
  }
}

}  // namespace

// Tries the COM texts first, then the system texts for a bare or wrapped code: 5 and 0x80070005
// both end as 5 and read "Access is denied." Other unknown codes give an empty string.
std::string HResultMessage(HRESULT hr) {
  // HRESULT is signed and failure codes are negative, so comparing hr itself with 0xFFFF would let
  // them all pass as plain system codes.
  const auto value = static_cast<std::uint32_t>(hr);
  const char* text = ComErrorText(hr);
  // Plain system error codes (as the registry returns them) read the same as their wrapped form.
  if (!text && (value <= 0xFFFF || (value & 0xFFFF0000u) == 0x80070000u))
    text = SystemErrorText(value & 0xFFFFu);
  // A std::string must not be built from a null pointer, so an unknown code becomes an empty
  // string here.
  return text ? text : std::string();
}

}  // namespace platform
