#pragma once
// The bed-layout document the autosampler's component is given before each injection: the
// plates standing on the sampler's bed, numbered in bed order, each with its plate type's
// geometry and vial referencing.

#include <string>

class CBedRecordSet;
class CPlateControl;
class CInletEventLogger;

// Bed positions the writer visits at most: columns, and rows within one column. A bed library
// that reports absurd counts would otherwise hold the host's start for ever.
inline constexpr int kMaxBedColumns = 1000;
inline constexpr int kMaxBedRowsPerColumn = 1000;

// The document for `bed` with the plate types of `plate` (whose current plate type it changes),
// as 16-bit XML text. Positions past kMaxBedColumns columns or kMaxBedRowsPerColumn rows of a
// column are left out and logged to `logger` as a Warning.
std::u16string BedLayoutXml(CBedRecordSet& bed, CPlateControl& plate, CInletEventLogger& logger);
