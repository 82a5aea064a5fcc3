// The GC method: the container's behaviour, the document passed through unchanged.

#include "gc/CorvanGenPlugInGCMethod.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

namespace {

// Drives the GC method through the base class pointer and directly, to pin down what a caller gets
// back with and without a loaded document. A loaded file must come back character for character
// and yield its run time, and the three HPLC imports that follow must alter neither.
TEST(CorvanGenPlugInGCMethodTest, DocumentPassesThroughUnchanged) {
  inlet_test::TempDir dir("inlet-gc-method");
  const std::string text =
      "<GCMethod><RunTime>12.5</RunTime><Oven><Ramp rate=\"10\">250</Ramp></Oven>"
      "<HplcLike><Valve>Column 3</Valve></HplcLike></GCMethod>";
  const std::string path = dir.Write("Oven.met", text);
  std::unique_ptr<CCorvanGenPlugInMethod> method = std::make_unique<CCorvanGenPlugInGCMethod>();
  method->Load(path);
  // No HPLC method is taken over: the imports change nothing.
  method->ImportHplcMethod(path);
  method->ImportHplcMethodType0(path);
  method->ImportHplcMethodType2(path);
  std::u16string xml;
  ASSERT_EQ(method->GetMethodXml(xml), 1);
  EXPECT_EQ(platform::ToUtf8(xml), text);
  EXPECT_EQ(method->GetMethodRunTime(), 12.5f);
}

TEST(CorvanGenPlugInGCMethodTest, UnloadedAndMissingMethodsAreEmpty) {
  CCorvanGenPlugInGCMethod method;
  std::u16string xml = u"untouched";
  EXPECT_EQ(method.GetMethodXml(xml), 0);
  EXPECT_EQ(xml, u"untouched");
  method.Load("/nonexistent/inlet-gc/Oven.met");
  // The result tells whether Load was called, not whether the file was read: 0 leaves the string
  // alone, 1 after a failed load empties it.
  EXPECT_EQ(method.GetMethodXml(xml), 1);
  EXPECT_TRUE(xml.empty());
  EXPECT_EQ(method.GetMethodRunTime(), 0.0f);
}

}  // namespace
