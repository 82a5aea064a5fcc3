#pragma once
// What a simulated autosampler knows of its bed: the plates the bed-layout XML names, and the
// vial texts that address a vial on them (docs/simulators.md, "Vials and the bed").

#include <string>
#include <string_view>
#include <vector>

namespace inlet_sim {

struct BedPlate {
  long position = 0;  // bed position, from 1
  std::string name;
  long rows = 0;
  long columns = 0;
};

struct BedLayout {
  std::vector<BedPlate> plates;  // by position

  // The plate at `position`; null when none stands there.
  const BedPlate* At(long position) const;
};

// Reads the bed-layout XML (BedLayout/Plates/Plate with Position and PlateDef/Rows, Columns).
// False, with the reason in *error, for a text that is not one or a plate without usable
// geometry; `bed` is then unchanged.
bool ParseBedLayout(const std::u16string& xml, BedLayout* bed, std::string* error);

// A vial text: "P.R.C" (plate position, row as letters A, B, ... Z, AA ... or a number, column),
// or a plain number N, the Nth vial of the first plate counted row by row.
struct VialAddress {
  long plate = 0;  // 0 in the plain-number form: the first plate of the bed
  long row = 0;    // from 1; 0 in the plain-number form
  long column = 0;
  long number = 0;  // the plain number; 0 in the dotted form
};

// False, with the reason in *error, for a text of neither form.
bool ParseVial(std::string_view text, VialAddress* vial, std::string* error);

// Empty when `vial` lies on a plate of `bed`; the reason otherwise.
std::string CheckVialOnBed(const VialAddress& vial, const BedLayout& bed);

}  // namespace inlet_sim
