#pragma once
// The host's bed-layout library: the plate types the autosampler knows and the plates standing on
// its bed. Both are read from one text file (docs/bed-layout.md) each time a rack control opens
// the current bed; nothing is cached between rack controls.

#include <string>
#include <string_view>
#include <vector>

namespace platform::host {

// The name a bed position without a plate has.
inline constexpr const char* kNoPlatePresent = "No Plate Present";

// One plate type: its name and geometry. Units are those of the host's configuration (mm for
// lengths); the referencing values are flags (0 or not 0) as the sampler reads them.
struct BedPlateType {
  std::string name;
  double rows = 0;
  double columns = 0;
  double wellDepth = 0;
  double wellDiameter = 0;
  double rowSpacing = 0;
  double columnSpacing = 0;
  double topLeftVialXOffset = 0;
  double topLeftVialYOffset = 0;
  double xDimension = 0;
  double yDimension = 0;
  double zDimension = 0;
  double rowOffset = 0;
  double columnOffset = 0;
  int origin = 0;  // 0 top left, 1 bottom left, 2 bottom right, 3 top right
  double gridRefSeqCon = 0;
  double gridRefSeqDisc = 0;
  double sequence = 0;
  double verticalRef = 0;
  double horizontalRef = 0;
};

// A whole bed-layout file: the plate types, and the bed as columns of rows, each row holding a
// plate type's name or kNoPlatePresent.
struct BedLayoutData {
  std::vector<BedPlateType> plates;
  std::vector<std::vector<std::string>> columns;
};

// Reads bed-layout text. False for malformed text, with `problem` naming `source` and the line
// ("bed.txt:4: unknown plate setting \"depht\""); `out` is then left as it was.
bool ParseBedLayout(std::string_view text, const std::string& source, BedLayoutData* out,
                    std::string* problem);

// The file the current bed is read from: the text value "BedLayoutFile" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Brisolant\Inlets\InletKernel\Settings when set and not empty, else
// the environment variable INLET_BED_LAYOUT when set and not empty, else
// $XDG_CONFIG_HOME/inlet/bed.txt (when XDG_CONFIG_HOME is absolute), else
// $HOME/.config/inlet/bed.txt. Empty when none of these is known.
std::string BedLayoutFilePath();

}  // namespace platform::host

// The bed's positions, columns and rows counted from 1.
class CBedRecordSet {
 public:
  int m_nColumns = 0;

  // 0 for a column outside 1..m_nColumns.
  int GetRowsInColumn(int column) const;
  // The name of the plate type standing at the position; "No Plate Present" for an empty
  // position or one outside the bed.
  std::string GetRackName(int column, int row) const;

 private:
  friend class CRackControl;
  std::vector<std::vector<std::string>> m_columns;
};

// The plate types and the current one. Every accessor describes the current plate type; with
// none current (before a selection, or after selecting a name that is no plate type) they all
// give 0.
class CPlateControl {
 public:
  // Makes the plate type of that name (compared without regard to ASCII case) current; false,
  // with no plate type current, when there is none of that name.
  bool SelectPlate(std::string name);

  double Rows() const;
  double Columns() const;
  double WellDepth() const;
  double WellDiameter() const;
  double RowSpacing() const;
  double ColumnSpacing() const;
  double TopLeftVialXOffset() const;
  double TopLeftVialYOffset() const;
  double XDimension() const;
  double YDimension() const;
  double ZDimension() const;
  double RowOffset() const;
  double ColumnOffset() const;
  int Origin() const;
  double GridRefSeqCon() const;
  double GridRefSeqDisc() const;
  double Sequence() const;
  double VerticalRef() const;
  double HorizontalRef() const;

 private:
  friend class CRackControl;
  const platform::host::BedPlateType& Current() const;

  std::vector<platform::host::BedPlateType> m_plates;
  int m_current = -1;  // index into m_plates, -1 for none
};

// The rack: the current bed and its plate types. Made on the stack for one use.
class CRackControl {
 public:
  CRackControl();

  // Reads the bed-layout file (BedLayoutFilePath()). 1 on success; 0 for a missing, unreadable
  // or malformed file, leaving the bed empty and no plate types, with the reason in Problem().
  int OpenCurrentBed();
  // As OpenCurrentBed, from the named file.
  int OpenBedFile(const std::string& path);

  CBedRecordSet& BedRecordSet();
  CPlateControl& Plate();
  // Why the last open failed (naming the file, and the line for malformed text); empty after a
  // successful one.
  const std::string& Problem() const;

 private:
  CBedRecordSet m_bed;
  CPlateControl m_plate;
  std::string m_problem;
};
