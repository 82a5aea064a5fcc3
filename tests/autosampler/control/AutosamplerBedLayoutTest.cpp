// The bed-layout document the sampler's component is given: the plates of the bed in bed order,
// their geometry, both referencing forms, and beds that are empty, unreadable or absurd.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "autosampler/BedLayoutXml.h"
#include "platform/host/BedLayout.h"
#include "tests/autosampler/control/AutosamplerControlFixture.h"

namespace autosampler_test {
namespace {

// kHead and kTail enclose the Plate elements of a bed that has some. A bed without plates is
// written with the self-closing <Plates/>, so its text is kEmptyBed and not kHead followed
// directly by kTail.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?><BedLayout version=\"1.0\"><Plates>";
constexpr const char* kTail = "</Plates></BedLayout>";
constexpr const char* kEmptyBed =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?><BedLayout version=\"1.0\"><Plates/></BedLayout>";

// A 96-well plate with grid referencing from the top left.
constexpr const char* kPlateA =
    "plate \"Plate A\" rows 8 columns 12 depth 10.5 diameter 6.4 rowspacing 9 columnspacing 9 "
    "xoffset 14.3 yoffset 11.2 xdimension 127.76 ydimension 85.48 zdimension 14.35 rowoffset 0 "
    "columnoffset 0 origin 0 sequence 1 verticalref 1 horizontalref 0\n";
// Leaves out all but three settings, for tests that look only at names and positions.
constexpr const char* kVials = "plate Vials rows 6 columns 8 origin 1\n";

// Takes a bed from text file to finished document: WriteBed stores the file, Document has the
// control build the XML, and the static helpers cut out the part a test compares. The helpers
// search plain text, so they depend on the exact tag spelling and element order of the document.
class BedLayoutTest : public AutosamplerControlTest {
 protected:
  // The fixture's constructor entered this path as BedLayoutFile in the registry, which is how the
  // control finds the bed.
  void WriteBed(const std::string& text) { dir_.Write("bed.txt", text); }

  // The document the control builds for the current bed.
  std::string Document() {
    // A sampler made earlier in the test is used again. The output starts as "stale" so that a
    // call which appends to it or leaves it untouched fails the comparison.
    if (!sampler_) MakeSampler();
    std::u16string out = u"stale";
    sampler_->CopyRackPlateInfoToXML(out);
    return platform::ToUtf8(out);
  }

  // The document of one plate type standing alone on the bed.
  std::string OnePlate(const std::string& plateLine) {
    // The plate line must define a type named P and end with a newline, since the bed section
    // follows directly.
    WriteBed(plateLine + "bed\ncolumn\nrow P\n");
    return Document();
  }
  // The Referencing element of a document.
  static std::string Referencing(const std::string& document) {
    const std::size_t start = document.find("<Referencing>");
    const std::size_t stop = document.find("</Referencing>");
    if (start == std::string::npos || stop == std::string::npos) return "(none)";
    // 14 is the length of "</Referencing>", so the closing tag is part of the result.
    return document.substr(start, stop + 14 - start);
  }
  // The Name and Position of each plate, in document order ("1 Plate A, 2 Vials").
  static std::string Positions(const std::string& document) {
    std::string list;
    std::size_t at = 0;
    for (;;) {
      // Each Position must be followed by the Name of the same plate, because the name is looked
      // up from the position onwards. The search then resumes at that name, which moves past the
      // position just handled.
      const std::size_t position = document.find("<Position>", at);
      if (position == std::string::npos) break;
      const std::size_t name = document.find("<Name>", position);
      // 10 is the length of "<Position>" and 6 that of "<Name>"; each value runs from there to the
      // next "<". For "<Position>12</Position>" that gives "12".
      const std::string number =
          document.substr(position + 10, document.find('<', position + 10) - position - 10);
      const std::string plate = document.substr(name + 6, document.find('<', name + 6) - name - 6);
      list += (list.empty() ? "" : ", ") + number + " " + plate;
      at = name;
    }
    return list;
  }
};

// Pins every element, its order and its number format. The bed has two positions, but the second
// is a bare row and adds no Plate. Sequence 1 shows up as IsRowFirst true, verticalref 1 as
// AlphaRow true and horizontalref 0 as AlphaCol false. The outer offsets are zero, while the plate
// type's own 14.3 and 11.2 stand inside PlateDef. The "need to fill this in" texts are part of the
// expected output and must match letter for letter.
TEST_F(BedLayoutTest, WorkedBedGivesTheWholeDocument) {
  WriteBed(std::string(kPlateA) + "bed\ncolumn\nrow \"Plate A\"\nrow\n");
  EXPECT_EQ(Document(),
            std::string(kHead) +
                "<Plate><xTopLeftOffset>0.000000</xTopLeftOffset>"
                "<yTopLeftOffset>0.000000</yTopLeftOffset><Position>1</Position>"
                "<PlateDef><Name>Plate A</Name><Rows>8</Rows><Columns>12</Columns>"
                "<Depth>10.500000</Depth><Diameter>6.400000</Diameter>"
                "<RowSpacing>9.000000</RowSpacing><ColumnSpacing>9.000000</ColumnSpacing>"
                "<xTopLeftOffset>14.300000</xTopLeftOffset>"
                "<yTopLeftOffset>11.200000</yTopLeftOffset>"
                "<xDimension>127.760000</xDimension><yDimension>85.480000</yDimension>"
                "<zDimension>14.350000</zDimension><RowOffset>0</RowOffset>"
                "<ColOffset>0</ColOffset><RowOffsetType>need to fill this in</RowOffsetType>"
                "<ColOffsetType>need to fill this in</ColOffsetType>"
                "<Referencing><RefOrigin>TopLeft</RefOrigin><IsXY>true</IsXY>"
                "<IsRowFirst>true</IsRowFirst><AlphaRow>true</AlphaRow>"
                "<AlphaCol>false</AlphaCol></Referencing></PlateDef></Plate>" +
                kTail);
}

struct EmptyBedCase {
  const char* name;
  const char* bed;  // nullptr: no bed file at all
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the raw bytes of the struct. It must stay in the namespace of the struct.
void PrintTo(const EmptyBedCase& c, std::ostream* out) {
  *out << c.name;
}

class EmptyBedTest : public BedLayoutTest, public ::testing::WithParamInterface<EmptyBedCase> {};

// Missing and malformed files must give the same document as a readable bed with nothing on it, so
// the component gets well-formed XML in each of these cases.
TEST_P(EmptyBedTest, BedWithoutPlatesGivesEmptyPlates) {
  // With a null bed nothing is written, and the registry setting points at a file that does not
  // exist.
  if (GetParam().bed) WriteBed(GetParam().bed);
  EXPECT_EQ(Document(), std::string(kEmptyBed));
}

// "No Plate Present" is a reserved name that marks an empty position, like a row without a name.
// The malformed case repeats the bed line.
INSTANTIATE_TEST_SUITE_P(
    Beds, EmptyBedTest,
    ::testing::Values(EmptyBedCase{"NoColumns", "bed\n"},
                      EmptyBedCase{"EmptyColumns", "bed\ncolumn\ncolumn\n"},
                      EmptyBedCase{"OnlyEmptyPositions",
                                   "bed\ncolumn\nrow\nrow \"No Plate Present\"\n"},
                      EmptyBedCase{"NoFile", nullptr}, EmptyBedCase{"MalformedFile", "bed\nbed\n"}),
    [](const ::testing::TestParamInfo<EmptyBedCase>& info) {
      // GoogleTest builds the test name from this, so case names must be unique and free of spaces
      // and punctuation.
      return std::string(info.param.name);
    });

// The row comes before any column and names a plate type that is not defined. The run must still
// start: StartMethod returns 1, the component receives the empty bed, and the warning appears
// exactly once.
TEST_F(BedLayoutTest, UnreadableBedIsLoggedAndSentWithoutPlates) {
  WriteBed("bed\nrow Nowhere\n");
  // Also clears the script's log, so the SetBedLayout call examined below comes from StartMethod
  // and not from initialisation.
  ReadySampler();
  ASSERT_EQ(sampler_->StartMethod("Inject", "1.A.1", 1.0f), 1);
  EXPECT_EQ(script_->LastCall("SetBedLayout").args.at(0), std::string(kEmptyBed));
  int warnings = 0;
  // Log entries arrive on another thread. Delivered destroys the sampler and waits for a marker
  // logged after it, so the count is complete, but the sampler cannot be used afterwards.
  for (const auto& entry : Delivered())
    if (entry.type == LogType::Warning &&
        entry.text.find("The current bed could not be read") != std::string::npos)
      ++warnings;
  EXPECT_EQ(warnings, 1);
}

// Plate A is in the second row and Vials in the fourth, yet they get positions 1 and 2, because
// the two reserved names use up no number.
TEST_F(BedLayoutTest, EmptyPositionsInAnyCaseAreSkippedAndNotCounted) {
  WriteBed(std::string(kPlateA) + kVials +
           "bed\ncolumn\nrow \"no plate PRESENT\"\nrow \"Plate A\"\nrow \"NO PLATE PRESENT\"\n"
           "row Vials\n");
  EXPECT_EQ(Positions(Document()), "1 Plate A, 2 Vials");
}

// One counter runs through all columns. Column one gives Vials 1 and Plate A 2, its unnamed row
// being skipped; column two is empty; column three continues with 3 and 4 instead of starting
// again.
TEST_F(BedLayoutTest, PositionsAreNumberedColumnByColumn) {
  WriteBed(std::string(kPlateA) + kVials +
           "bed\ncolumn\nrow Vials\nrow\nrow \"Plate A\"\ncolumn\ncolumn\nrow \"plate a\"\n"
           "row Vials\n");
  // The name goes in as the bed gives it, whatever case the plate type has.
  EXPECT_EQ(Positions(Document()), "1 Vials, 2 Plate A, 3 plate a, 4 Vials");
}

TEST_F(BedLayoutTest, PlateNamesAreEscaped) {
  WriteBed("plate \"A<&>B\" rows 1\nbed\ncolumn\nrow \"A<&>B\"\n");
  EXPECT_NE(Document().find("<Name>A&lt;&amp;&gt;B</Name>"), std::string::npos) << Document();
}

// The settings are appended to "plate P ", and the last field is the expected content between the
// Referencing tags.
struct ReferencingCase {
  const char* name;
  const char* settings;
  const char* referencing;
};

void PrintTo(const ReferencingCase& c, std::ostream* out) {
  *out << c.name;
}

class ReferencingTest : public BedLayoutTest,
                        public ::testing::WithParamInterface<ReferencingCase> {};

TEST_P(ReferencingTest, ReferencingFollowsThePlateType) {
  EXPECT_EQ(Referencing(OnePlate(std::string("plate P ") + GetParam().settings + "\n")),
            std::string("<Referencing>") + GetParam().referencing + "</Referencing>");
}

// What follows RefOrigin when a plate type sets nothing but its origin: grid form with every flag
// false.
constexpr const char* kGridAllFalse =
    "<IsXY>true</IsXY><IsRowFirst>false</IsRowFirst><AlphaRow>false</AlphaRow>"
    "<AlphaCol>false</AlphaCol>";

// The cases pin two different treatments of fractions. The grid form is chosen when both grid
// values truncate to zero, so griddiscontinuous 0.5 alone still gives IsXY true. Once
// gridcontinuous 1 has selected the traversal form, the same 0.5 counts as non-zero and gives
// HorizontalDiscontinuous. Sequence is not truncated either: 0.5 means row first, and -1 means
// vertical. The values -1.5 and 1e300 check that negative numbers and numbers far beyond the int
// range still count as non-zero.
INSTANTIATE_TEST_SUITE_P(
    Plates, ReferencingTest,
    ::testing::Values(ReferencingCase{"GridAllZero", "origin 0",
                                      "<RefOrigin>TopLeft</RefOrigin><IsXY>true</IsXY>"
                                      "<IsRowFirst>false</IsRowFirst><AlphaRow>false</AlphaRow>"
                                      "<AlphaCol>false</AlphaCol>"},
                      ReferencingCase{"GridHalfSequenceIsRowFirst", "sequence 0.5",
                                      "<RefOrigin>TopLeft</RefOrigin><IsXY>true</IsXY>"
                                      "<IsRowFirst>true</IsRowFirst><AlphaRow>false</AlphaRow>"
                                      "<AlphaCol>false</AlphaCol>"},
                      ReferencingCase{"GridAlphaRowAndColumn", "verticalref 1 horizontalref 2",
                                      "<RefOrigin>TopLeft</RefOrigin><IsXY>true</IsXY>"
                                      "<IsRowFirst>false</IsRowFirst><AlphaRow>true</AlphaRow>"
                                      "<AlphaCol>true</AlphaCol>"},
                      ReferencingCase{"HalfDiscontinuousTruncatesToGrid", "griddiscontinuous 0.5",
                                      "<RefOrigin>TopLeft</RefOrigin><IsXY>true</IsXY>"
                                      "<IsRowFirst>false</IsRowFirst><AlphaRow>false</AlphaRow>"
                                      "<AlphaCol>false</AlphaCol>"},
                      ReferencingCase{"ContinuousWithHalfDiscontinuous",
                                      "gridcontinuous 1 griddiscontinuous 0.5",
                                      "<RefOrigin>TopLeft</RefOrigin><IsXY>false</IsXY>"
                                      "<PlateTraversal>HorizontalDiscontinuous</PlateTraversal>"},
                      ReferencingCase{"VerticalContinuous", "gridcontinuous 1 sequence 1",
                                      "<RefOrigin>TopLeft</RefOrigin><IsXY>false</IsXY>"
                                      "<PlateTraversal>VerticalContinuous</PlateTraversal>"},
                      ReferencingCase{"VerticalDiscontinuous", "griddiscontinuous 2 sequence -1",
                                      "<RefOrigin>TopLeft</RefOrigin><IsXY>false</IsXY>"
                                      "<PlateTraversal>VerticalDiscontinuous</PlateTraversal>"},
                      ReferencingCase{"NegativeGridValueIsNotZero", "gridcontinuous -1.5",
                                      "<RefOrigin>TopLeft</RefOrigin><IsXY>false</IsXY>"
                                      "<PlateTraversal>HorizontalContinuous</PlateTraversal>"},
                      ReferencingCase{"HugeGridValueIsNotZero", "gridcontinuous 1e300",
                                      "<RefOrigin>TopLeft</RefOrigin><IsXY>false</IsXY>"
                                      "<PlateTraversal>HorizontalContinuous</PlateTraversal>"}),
    [](const ::testing::TestParamInfo<ReferencingCase>& info) {
      return std::string(info.param.name);
    });

struct OriginCase {
  const char* name;
  int origin;
  const char* text;
};

void PrintTo(const OriginCase& c, std::ostream* out) {
  *out << c.name;
}

class OriginTest : public BedLayoutTest, public ::testing::WithParamInterface<OriginCase> {};

// The other settings are left out, so only the RefOrigin text may differ between cases.
TEST_P(OriginTest, OriginIsNamed) {
  EXPECT_EQ(Referencing(OnePlate("plate P origin " + std::to_string(GetParam().origin) + "\n")),
            std::string("<Referencing><RefOrigin>") + GetParam().text + "</RefOrigin>" +
                kGridAllFalse + "</Referencing>");
}

// Numbers 0 to 3 go anticlockwise from the top left. 7 and -1 stand for values on either side of
// that range, which give the placeholder text instead of a corner.
INSTANTIATE_TEST_SUITE_P(Origins, OriginTest,
                         ::testing::Values(OriginCase{"TopLeft", 0, "TopLeft"},
                                           OriginCase{"BottomLeft", 1, "BottomLeft"},
                                           OriginCase{"BottomRight", 2, "BottomRight"},
                                           OriginCase{"TopRight", 3, "TopRight"},
                                           OriginCase{"Seven", 7, "need to fill this in"},
                                           OriginCase{"Negative", -1, "need to fill this in"}),
                         [](const ::testing::TestParamInfo<OriginCase>& info) {
                           return std::string(info.param.name);
                         });

// 7.6 becomes 8 and 11.4 becomes 11, which truncation would get wrong for the rows. The offsets
// 1.5 and 2.5 both become 2; rounding halves up would give 3 for the second.
TEST_F(BedLayoutTest, WholeNumbersAreRounded) {
  const std::string document =
      OnePlate("plate P rows 7.6 columns 11.4 rowoffset 1.5 columnoffset 2.5\n");
  EXPECT_NE(document.find("<Rows>8</Rows><Columns>11</Columns>"), std::string::npos) << document;
  // "%.0f" rounds halves to even.
  EXPECT_NE(document.find("<RowOffset>2</RowOffset><ColOffset>2</ColOffset>"), std::string::npos)
      << document;
}

// ---- Beds whose counts are absurd ----

class BedBoundTest : public BedLayoutTest {
 protected:
  // Calls BedLayoutXml directly on the rack's record set instead of going through the control, so
  // a test can alter the counts between opening the file and writing the document. The logger uses
  // the sentinel name, for which the fixture has set a log level and whose entries Delivered
  // collects.
  std::string Written(CRackControl& rack) {
    CInletEventLogger logger(kSentinelLogger);
    return platform::ToUtf8(BedLayoutXml(rack.BedRecordSet(), rack.Plate(), logger));
  }
  // Call it after Written: Delivered waits only for what was logged before its marker.
  int Warnings(const std::string& part) {
    int count = 0;
    for (const auto& entry : Delivered())
      if (entry.type == LogType::Warning && entry.text.find(part) != std::string::npos) ++count;
    return count;
  }
};

TEST_F(BedBoundTest, ColumnCountBeyondTheBoundIsCut) {
  WriteBed(std::string(kVials) + "bed\ncolumn\nrow Vials\n");
  CRackControl rack;
  ASSERT_EQ(rack.OpenBedFile(dir_.Path("bed.txt")), 1);
  // The file has one real column; the count is overwritten afterwards with the largest 32-bit int.
  // The document must still hold just the one plate, and the warning must quote the reported
  // count.
  rack.BedRecordSet().m_nColumns = 2147483647;
  EXPECT_EQ(Positions(Written(rack)), "1 Vials");
  EXPECT_EQ(Warnings("The bed reports 2147483647 columns; only the first 1000 are described."), 1);
}

// The bound applies to each column, not to the bed. Column one has five rows too many and is cut
// at 1000, and the single plate of column two must still follow as position 1001. A position 1002
// would mean that surplus rows got through.
TEST_F(BedBoundTest, RowsBeyondTheBoundAreCut) {
  std::string bed = std::string(kVials) + "bed\ncolumn\n";
  for (int row = 0; row < kMaxBedRowsPerColumn + 5; ++row) bed += "row Vials\n";
  bed += "column\nrow Vials\n";
  WriteBed(bed);
  CRackControl rack;
  ASSERT_EQ(rack.OpenBedFile(dir_.Path("bed.txt")), 1);
  const std::string document = Written(rack);
  EXPECT_NE(document.find("<Position>1001</Position>"), std::string::npos);
  EXPECT_EQ(document.find("<Position>1002</Position>"), std::string::npos);
  EXPECT_EQ(Warnings("Bed column 1 reports more than 1000 rows"), 1);
}

}  // namespace
}  // namespace autosampler_test
