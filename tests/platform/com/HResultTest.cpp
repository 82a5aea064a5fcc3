/*
 * Checks the text that platform::HResultMessage gives for a result code. One table pins exact
 * texts, with an empty string for codes that have none. A separate list of failure codes checks
 * only that some text exists and that it fits on one line.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/Com.h"

namespace {

struct MessageCase {
  HRESULT hr;
  const char* text;
};

// MakeHResult wraps codes with the top bit set, since such a hex literal is unsigned and braces
// refuse to narrow it to a signed type. A code of the form 0x8007xxxx carries a Win32 error in its
// low 16 bits: 0x80070002 holds 2, so it shares its text with the plain 2 further down.
const MessageCase kMessages[] = {
    {S_OK, "The operation completed successfully."},
    {E_FAIL, "Unspecified error"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_ACCESSDENIED, "Access is denied."},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION,
     "Class does not support aggregation (or class object is remote and cannot be aggregated)."},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
    {DISP_E_EXCEPTION, "Exception occurred."},
    {MakeHResult(0x80070002), "The system cannot find the file specified."},
    {MakeHResult(0x80070003), "The system cannot find the path specified."},
    {MakeHResult(0x800700EA), "More data is available."},
    {MakeHResult(0x80070103), "No more data is available."},
    {2, "The system cannot find the file specified."},
    // Codes with no text.
    {MakeHResult(0x8007FFFF), ""},
    {MakeHResult(0x8004FFFF), ""},
    {MakeHResult(0xC0000005), ""},
    {0x00123456, ""},
};

TEST(HResultTest, MessagesAreTheSystemTexts) {
  for (const MessageCase& c : kMessages) {
    // Names the code in a failure report, for example 80004005 for E_FAIL.
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(c.hr));
    EXPECT_EQ(platform::HResultMessage(c.hr), c.text);
  }
}

TEST(HResultTest, EveryDefinedFailureHasATextWithoutLineBreak) {
  // This list is kept by hand, so a newly defined failure code is covered only once it is added
  // here.
  const HRESULT defined[] = {E_NOTIMPL,
                             E_NOINTERFACE,
                             E_POINTER,
                             E_ABORT,
                             E_FAIL,
                             E_UNEXPECTED,
                             E_ACCESSDENIED,
                             E_HANDLE,
                             E_OUTOFMEMORY,
                             E_INVALIDARG,
                             CLASS_E_NOAGGREGATION,
                             CLASS_E_CLASSNOTAVAILABLE,
                             REGDB_E_CLASSNOTREG,
                             CO_E_NOTINITIALIZED,
                             CO_E_CLASSSTRING,
                             CO_E_DLLNOTFOUND,
                             CO_E_ERRORINDLL,
                             RPC_E_CHANGED_MODE,
                             RPC_E_DISCONNECTED,
                             RPC_E_SERVERFAULT,
                             DISP_E_EXCEPTION};
  for (HRESULT hr : defined) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(hr));
    // Guards the list itself against a success code slipping in.
    EXPECT_TRUE(FAILED(hr));
    const std::string text = platform::HResultMessage(hr);
    EXPECT_FALSE(text.empty());
    // FormatMessage on Windows ends its system texts with a line break; this pins the form without
    // one, so a message can be placed inside a longer line.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  }
}

}  // namespace
