/*
 * Checks how a bed layout text becomes plate types and rack positions, how the bed file is
 * located, and what remains after a failure. Many tests go through CRackControl, which opens a
 * file and then offers its plates by name through CPlateControl and its positions through
 * CBedRecordSet. The parser tests call ParseBedLayout directly. A failed open must leave an empty
 * bed with a problem text, while a failed parse must leave the caller's columns as they were. The
 * fixture unsets the environment variables that locate the file, so a test sees only the settings
 * it makes.
 */
#include "platform/host/BedLayout.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/InletUtilities.h"
#include "platform/registry/Registry.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/TempDir.h"

namespace {

using platform::host::BedLayoutData;
using platform::host::BedPlateType;
using platform::host::ParseBedLayout;

// Goes up three folders from this source file to the root and then into examples, so the source
// tree must be present when the test runs.
const std::string kExampleBed =
    (std::filesystem::path(__FILE__).parent_path() / "../../../examples/bed.txt").string();

// Sets or unsets one environment variable and puts the earlier state back at the end of the scope.
// The environment is shared by the whole process, so no other thread should read it meanwhile.
class ScopedEnvironment {
 public:
  // A null value unsets the variable.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The value is copied before Set runs, because the pointer from getenv may become invalid once
    // the variable changes.
    if (const char* previous = getenv(name)) previous_ = previous;
    Set(value);
  }
  // The optional keeps an unset variable apart from one set to an empty text, so each is restored
  // as it was.
  ~ScopedEnvironment() { Set(previous_ ? previous_->c_str() : nullptr); }
  // A copy would restore the variable a second time, perhaps over a newer value.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const char* value) {
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// The bed's positions as the autosampler control walks them: column by column, row by row.
std::vector<std::string> Positions(CBedRecordSet& bed) {
  // Columns and rows count from 1, and an entry reads like "2.1 48 Vial". A column without rows
  // adds nothing.
  std::vector<std::string> names;
  for (int column = 1; column <= bed.m_nColumns; ++column) {
    for (int row = 1; row <= bed.GetRowsInColumn(column); ++row) {
      names.push_back(std::to_string(column) + "." + std::to_string(row) + " " +
                      bed.GetRackName(column, row));
    }
  }
  return names;
}

class BedLayoutTest : public inlet_test::InletTest {
 protected:
  // The registry setting outranks the environment and the config folder, so a test that uses it
  // need not care about those.
  static void SetBedSetting(const std::string& path) {
    ASSERT_TRUE(platform::RegistrySetString(
        HKEY_LOCAL_MACHINE, platform::host::kInletKernelSettingsKey, "BedLayoutFile", path));
  }

  inlet_test::TempDir folder_{"inlet-bed"};
  // Null unsets all three variables, so the configuration of whoever runs the tests cannot leak
  // in. Members are destroyed in reverse order, which restores each variable after the test.
  ScopedEnvironment bedLayout_{"INLET_BED_LAYOUT", nullptr};
  ScopedEnvironment configHome_{"XDG_CONFIG_HOME", nullptr};
  ScopedEnvironment home_{"HOME", nullptr};
};

TEST_F(BedLayoutTest, ExampleBedOpensWithItsPlatesAndEmptyPosition) {
  // With no registry setting made, this variable is what leads OpenCurrentBed to the example file.
  bedLayout_.Set(kExampleBed.c_str());
  CRackControl rack;
  ASSERT_EQ(rack.OpenCurrentBed(), 1) << rack.Problem();
  EXPECT_EQ(rack.Problem(), "");
  CBedRecordSet& bed = rack.BedRecordSet();
  EXPECT_EQ(bed.m_nColumns, 2);
  EXPECT_EQ(Positions(bed), (std::vector<std::string>{"1.1 96 Well", "1.2 No Plate Present",
                                                      "2.1 48 Vial", "2.2 96 Well"}));

  CPlateControl& plate = rack.Plate();
  // The accessors below describe the plate selected last, so this has to succeed before they are
  // read.
  ASSERT_TRUE(plate.SelectPlate("96 Well"));
  EXPECT_EQ(plate.Rows(), 8);
  EXPECT_EQ(plate.Columns(), 12);
  // Exact comparison of fractions works because the text in the file and the literal here round to
  // the same double.
  EXPECT_EQ(plate.WellDepth(), 10.9);
  EXPECT_EQ(plate.WellDiameter(), 6.96);
  EXPECT_EQ(plate.RowSpacing(), 9);
  EXPECT_EQ(plate.ColumnSpacing(), 9);
  EXPECT_EQ(plate.TopLeftVialXOffset(), 14.38);
  EXPECT_EQ(plate.TopLeftVialYOffset(), 11.24);
  EXPECT_EQ(plate.XDimension(), 127.76);
  EXPECT_EQ(plate.YDimension(), 85.48);
  EXPECT_EQ(plate.ZDimension(), 14.35);
  EXPECT_EQ(plate.RowOffset(), 0);
  EXPECT_EQ(plate.ColumnOffset(), 0);
  EXPECT_EQ(plate.Origin(), 0);
  EXPECT_EQ(plate.GridRefSeqCon(), 0);
  EXPECT_EQ(plate.GridRefSeqDisc(), 0);
  EXPECT_EQ(plate.Sequence(), 1);
  EXPECT_EQ(plate.VerticalRef(), 1);
  EXPECT_EQ(plate.HorizontalRef(), 0);

  ASSERT_TRUE(plate.SelectPlate("48 vial"));  // names match without regard to case
  EXPECT_EQ(plate.Rows(), 6);
  EXPECT_EQ(plate.Origin(), 1);
  EXPECT_EQ(plate.GridRefSeqCon(), 1);
}

TEST_F(BedLayoutTest, EverySettingReachesItsAccessor) {
  // The values run from 1 to 19, so two settings stored in each other's place cannot go unnoticed.
  const std::string text =
      "plate P rows 1 columns 2 depth 3 diameter 4 rowspacing 5 columnspacing 6 xoffset 7 "
      "yoffset 8 xdimension 9 ydimension 10 zdimension 11 rowoffset 12 columnoffset 13 "
      "origin 14 gridcontinuous 15 griddiscontinuous 16 sequence 17 verticalref 18 "
      "horizontalref 19\n";
  CRackControl rack;
  ASSERT_EQ(rack.OpenBedFile(folder_.Write("bed.txt", text)), 1) << rack.Problem();
  CPlateControl& p = rack.Plate();
  ASSERT_TRUE(p.SelectPlate("P"));
  // The accessors must stay in the order of the settings in the text: index 0 is rows with 1,
  // index 18 is horizontalref with 19. Origin needs the cast because braces refuse to narrow an
  // integer to double.
  const std::vector<double> values = {
      p.Rows(),         p.Columns(),        p.WellDepth(),          p.WellDiameter(),
      p.RowSpacing(),   p.ColumnSpacing(),  p.TopLeftVialXOffset(), p.TopLeftVialYOffset(),
      p.XDimension(),   p.YDimension(),     p.ZDimension(),         p.RowOffset(),
      p.ColumnOffset(), double(p.Origin()), p.GridRefSeqCon(),      p.GridRefSeqDisc(),
      p.Sequence(),     p.VerticalRef(),    p.HorizontalRef()};
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], double(i + 1)) << i;
  // A bed without a bed line has no positions.
  EXPECT_EQ(rack.BedRecordSet().m_nColumns, 0);
}

TEST_F(BedLayoutTest, SelectingAnUnknownOrEmptyNameLeavesNoPlateCurrent) {
  CRackControl rack;
  ASSERT_EQ(rack.OpenBedFile(kExampleBed), 1) << rack.Problem();
  CPlateControl& plate = rack.Plate();
  EXPECT_EQ(plate.Rows(), 0);  // nothing selected yet
  ASSERT_TRUE(plate.SelectPlate("96 Well"));
  // The first two names mean an empty position and can never be selected. The last lacks one
  // letter, so matching a prefix is not enough.
  for (const char* name : {"No Plate Present", "NO PLATE PRESENT", "", "96 Wel"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(plate.SelectPlate(name));
    // A failed selection drops the earlier plate, so its dimensions cannot be mistaken for those
    // of the name asked for.
    EXPECT_EQ(plate.Rows(), 0);
    EXPECT_EQ(plate.XDimension(), 0);
    EXPECT_EQ(plate.Origin(), 0);
  }
}

TEST_F(BedLayoutTest, PositionsOutsideTheBedAreEmpty) {
  CRackControl rack;
  ASSERT_EQ(rack.OpenBedFile(kExampleBed), 1) << rack.Problem();
  const CBedRecordSet& bed = rack.BedRecordSet();
  // The example has two columns of two rows, so 3 is one past the end and 0 is one before the
  // start. The first entry spells out std::pair so that the list's type can be deduced.
  for (const auto& [column, row] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 3}, {-1, -1}}) {
    EXPECT_EQ(bed.GetRackName(column, row), "No Plate Present") << column << "." << row;
  }
  EXPECT_EQ(bed.GetRowsInColumn(0), 0);
  EXPECT_EQ(bed.GetRowsInColumn(3), 0);
}

// Sources are added from the weakest to the strongest, so each step shows the new one taking over
// while the earlier ones are still set.
TEST_F(BedLayoutTest, BedFileComesFromTheRegistryThenTheEnvironmentThenTheConfigFolder) {
  EXPECT_EQ(platform::host::BedLayoutFilePath(), "");
  home_.Set("/home/u");
  EXPECT_EQ(platform::host::BedLayoutFilePath(), "/home/u/.config/inlet/bed.txt");
  configHome_.Set("relative");  // not absolute: ignored
  EXPECT_EQ(platform::host::BedLayoutFilePath(), "/home/u/.config/inlet/bed.txt");
  configHome_.Set("/xdg");
  EXPECT_EQ(platform::host::BedLayoutFilePath(), "/xdg/inlet/bed.txt");
  // An empty variable counts as not set and falls through to the config folder.
  bedLayout_.Set("");
  EXPECT_EQ(platform::host::BedLayoutFilePath(), "/xdg/inlet/bed.txt");
  bedLayout_.Set("/env/bed.txt");
  EXPECT_EQ(platform::host::BedLayoutFilePath(), "/env/bed.txt");
  // An empty registry value is passed over in the same way, leaving the environment in charge.
  SetBedSetting("");
  EXPECT_EQ(platform::host::BedLayoutFilePath(), "/env/bed.txt");
  SetBedSetting("/reg/bed.txt");
  EXPECT_EQ(platform::host::BedLayoutFilePath(), "/reg/bed.txt");
}

TEST_F(BedLayoutTest, OpenCurrentBedReadsTheConfiguredFileAnew) {
  const std::string path = folder_.Write("bed.txt", "plate A rows 2\nbed\ncolumn\nrow A\n");
  SetBedSetting(path);
  CRackControl rack;
  ASSERT_EQ(rack.OpenCurrentBed(), 1) << rack.Problem();
  EXPECT_EQ(Positions(rack.BedRecordSet()), std::vector<std::string>{"1.1 A"});
  // Same path, new content: the second open must read the file again. The bare row line is an
  // empty position that still takes its place, which puts B in row 2.
  folder_.Write("bed.txt", "plate B\nbed\ncolumn\nrow\nrow B\n");
  ASSERT_EQ(rack.OpenCurrentBed(), 1) << rack.Problem();
  EXPECT_EQ(Positions(rack.BedRecordSet()),
            (std::vector<std::string>{"1.1 No Plate Present", "1.2 B"}));
  // Plate types of the earlier file must not survive the new one.
  EXPECT_FALSE(rack.Plate().SelectPlate("A"));
}

TEST_F(BedLayoutTest, MissingFileGivesAnEmptyBed) {
  CRackControl rack;
  // Opening a good bed first makes the checks below prove that a failure clears it.
  ASSERT_EQ(rack.OpenBedFile(kExampleBed), 1);
  SetBedSetting(folder_.Path("missing.txt"));
  EXPECT_EQ(rack.OpenCurrentBed(), 0);
  EXPECT_NE(rack.Problem().find("missing.txt"), std::string::npos) << rack.Problem();
  EXPECT_EQ(rack.BedRecordSet().m_nColumns, 0);
  EXPECT_EQ(rack.BedRecordSet().GetRackName(1, 1), "No Plate Present");
  EXPECT_FALSE(rack.Plate().SelectPlate("96 Well"));
  // A folder is no bed file either.
  EXPECT_EQ(rack.OpenBedFile(folder_.path().string()), 0);
  EXPECT_EQ(rack.BedRecordSet().m_nColumns, 0);
}

TEST_F(BedLayoutTest, NoConfiguredFileGivesAnEmptyBed) {
  CRackControl rack;
  EXPECT_EQ(rack.OpenCurrentBed(), 0);
  // With no path to name, the caller still gets a reason.
  EXPECT_NE(rack.Problem(), "");
  EXPECT_EQ(rack.BedRecordSet().m_nColumns, 0);
}

TEST_F(BedLayoutTest, EmptyFileIsAnEmptyBed) {
  CRackControl rack;
  // A file of zero bytes opens with 1, unlike a missing file, although both leave no columns.
  EXPECT_EQ(rack.OpenBedFile(folder_.Write("bed.txt", "")), 1) << rack.Problem();
  EXPECT_EQ(rack.BedRecordSet().m_nColumns, 0);
  // Comments, blank lines and CR LF line ends are accepted, and a bed line without columns gives a
  // bed of none.
  EXPECT_EQ(rack.OpenBedFile(folder_.Write("bed.txt", "# nothing yet\r\n\r\nbed\r\n")), 1)
      << rack.Problem();
  EXPECT_EQ(rack.BedRecordSet().m_nColumns, 0);
}

TEST_F(BedLayoutTest, MalformedFileGivesAnEmptyBedAndTheLine) {
  CRackControl rack;
  ASSERT_EQ(rack.OpenBedFile(kExampleBed), 1);
  // The plate A line and its row are valid; the fifth line names a plate that is never defined.
  const std::string path = folder_.Write("bed.txt", "plate A\nbed\ncolumn\nrow A\nrow B\n");
  EXPECT_EQ(rack.OpenBedFile(path), 0);
  EXPECT_EQ(rack.Problem(), path + ":5: no plate type is named \"B\"");
  EXPECT_EQ(rack.BedRecordSet().m_nColumns, 0);
  // Plate A came before the faulty line and is still not available, so a file is taken as a whole
  // or not at all.
  EXPECT_FALSE(rack.Plate().SelectPlate("A"));
}

// One faulty text with the message it must cause. Lines count from 1, and the problem is the part
// after the file name and line number.
struct MalformedCase {
  const char* name;
  // A std::string and not a plain pointer, because one case carries a NUL inside its text.
  std::string text;
  int line;
  const char* problem;
  friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

class MalformedBedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedBedTest, NamesTheLineAndTheProblem) {
  const MalformedCase& c = GetParam();
  BedLayoutData data;
  // Filled beforehand, so the check at the end shows that a failed parse leaves the caller's
  // columns alone.
  data.columns = {{"kept"}};
  std::string problem;
  EXPECT_FALSE(ParseBedLayout(c.text, "bed.txt", &data, &problem));
  EXPECT_EQ(problem, "bed.txt:" + std::to_string(c.line) + ": " + c.problem);
  EXPECT_EQ(data.columns, std::vector<std::vector<std::string>>{{"kept"}});
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedBedTest,
    ::testing::Values(
        MalformedCase{"UnknownLine", "\nshelf\n", 2, "unknown line \"shelf\""},
        MalformedCase{"UnknownSetting", "plate A depht 3\n", 1, "unknown plate setting \"depht\""},
        MalformedCase{"SettingWithoutValue", "plate A rows 8 columns\n", 1,
                      "setting \"columns\" has no value"},
        MalformedCase{"SettingTwice", "plate A rows 8 rows 9\n", 1,
                      "plate setting \"rows\" given twice"},
        MalformedCase{"NotANumber", "plate A rows eight\n", 1,
                      "the value of rows is not a number: \"eight\""},
        MalformedCase{"InfiniteNumber", "plate A depth inf\n", 1,
                      "the value of depth is not a number: \"inf\""},
        MalformedCase{"FractionalOrigin", "plate A origin 1.5\n", 1,
                      "the value of origin is not a whole number: \"1.5\""},
        MalformedCase{"PlateWithoutName", "plate\n", 1, "a plate line needs a name"},
        MalformedCase{"PlateWithEmptyName", "plate \"\"\n", 1, "a plate line needs a name"},
        MalformedCase{"PlateNamedEmpty", "plate \"no plate present\"\n", 1,
                      "\"no plate present\" is the name of an empty position"},
        MalformedCase{"PlateTwice", "plate A\nplate a\n", 2, "plate type \"a\" defined twice"},
        MalformedCase{"UnclosedQuote", "plate \"96 Well rows 8\n", 1,
                      "a quoted name has no closing quote"},
        MalformedCase{"QuoteRunOn", "plate \"96\"Well\n", 1, "a blank must follow a quoted name"},
        MalformedCase{"QuoteInWord", "plate 96\"Well\"\n", 1, "a quote inside a word"},
        MalformedCase{"ColumnBeforeBed", "column\n", 1, "a column before the bed line"},
        MalformedCase{"RowBeforeColumn", "bed\nrow\n", 2, "a row before the first column line"},
        MalformedCase{"SecondBed", "bed\ncolumn\nbed\n", 3, "a second bed"},
        MalformedCase{"BedWithWords", "bed 2\n", 1, "a bed line takes nothing after it"},
        MalformedCase{"RowWithTwoNames", "plate A\nbed\ncolumn\nrow A A\n", 4,
                      "a row holds one plate name (quote a name with blanks)"},
        MalformedCase{"UnknownPlateInRow", "bed\ncolumn\nrow\nrow \"96 Well\"\n", 4,
                      "no plate type is named \"96 Well\""},
        MalformedCase{"Nul", std::string("plate A\nplate B\0\n", 17), 2, "the line holds a NUL"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BedLayoutText, QuotesCommentsAndPlatesAfterTheBed) {
  BedLayoutData data;
  std::string problem;
  // The plate is defined after the row that uses it, so names can be resolved only once the whole
  // text has been read. In the file the name reads "Say \"hi\"", where a backslash keeps a quote
  // inside the quoted name. A leading tab, a plus sign, an exponent and a comment at the end of a
  // line are all accepted: +2 gives 2 rows and 1e1 a depth of 10.
  ASSERT_TRUE(
      ParseBedLayout("bed  # the bed first\n"
                     "column\n"
                     "\trow \"Say \\\"hi\\\"\"\n"
                     "row \"\"\n"
                     "row \"No Plate Present\"\n"
                     "column\n"
                     "plate \"Say \\\"hi\\\"\" rows +2 depth 1e1 # inch\n",
                     "bed.txt", &data, &problem))
      << problem;
  // The lines below index the first plate, so a wrong count has to stop the test here.
  ASSERT_EQ(data.plates.size(), 1u);
  EXPECT_EQ(data.plates[0].name, "Say \"hi\"");
  EXPECT_EQ(data.plates[0].rows, 2);
  EXPECT_EQ(data.plates[0].wellDepth, 10);
  // An empty name and the written-out one both become "No Plate Present", and the last column
  // stays in the bed although it has no rows.
  EXPECT_EQ(data.columns, (std::vector<std::vector<std::string>>{
                              {"Say \"hi\"", "No Plate Present", "No Plate Present"}, {}}));
}

}  // namespace
