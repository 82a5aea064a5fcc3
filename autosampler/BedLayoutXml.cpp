/*
 * Writes the sampler's bed as XML text: a BedLayout root with a Plates element that holds one
 * Plate for each plate found. CopyRackPlateInfoToXML opens the rack and passes its record set and
 * its plate control to BedLayoutXml, which walks the columns and the rows within them and has
 * AddPlate write each plate. The plate control holds one current plate type at a time, so
 * SelectPlate has to run before AddPlate reads the geometry. Numbers become text through Six or
 * Whole, while the referencing values are turned into flags or a traversal name.
 */
#include "autosampler/BedLayoutXml.h"

#include <cmath>

#include "autosampler/AutosamplerControlState.h"
#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "logging/InletEventLogger.h"
#include "platform/host/BedLayout.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"

namespace {

constexpr const char* kToFill = "need to fill this in";

// Fixed six decimals, so 1.5 is written as 1.500000 and never in exponent form.
std::u16string Six(double value) {
  return platform::ToUtf16(platform::StrFormat("%.6f", value));
}
// Rounds to the nearest whole number, so 7.6 becomes 8; TruncatesToZero below cuts the fraction
// off instead.
std::u16string Whole(double value) {
  return platform::ToUtf16(platform::StrFormat("%.0f", value));
}
// Compares exactly, without truncating: 0.4 gives true here although TruncatesToZero counts it as
// zero.
const char16_t* TrueUnlessZero(double value) {
  return value == 0.0 ? u"false" : u"true";
}

// Truncated toward zero as the sampler reads the grid values; a value no int holds is not 0.
bool TruncatesToZero(double value) {
  // Both 0.9 and -0.7 truncate to zero and pass, since a negative zero equals 0.0; 1.0 does not.
  return std::isfinite(value) && std::trunc(value) == 0.0;
}

// The node is passed by value but acts as a handle, so the new element lands in the caller's tree.
platform::XmlNode Add(platform::XmlNode parent, const char16_t* name, const std::u16string& text) {
  platform::XmlNode node = parent.AppendElement(name);
  node.SetText(text);
  return node;
}

// The caller must have selected the plate's type in the control already; the name is only written
// out and looks nothing up here.
void AddPlate(platform::XmlNode plates, const std::string& name, int position,
              const CPlateControl& type) {
  platform::XmlNode plate = plates.AppendElement(u"Plate");
  Add(plate, u"xTopLeftOffset", Six(0.0));
  Add(plate, u"yTopLeftOffset", Six(0.0));
  Add(plate, u"Position", platform::ToUtf16(platform::StrFormat("%d", position)));

  platform::XmlNode def = plate.AppendElement(u"PlateDef");
  Add(def, u"Name", platform::ToUtf16(name));
  Add(def, u"Rows", Whole(type.Rows()));
  Add(def, u"Columns", Whole(type.Columns()));
  Add(def, u"Depth", Six(type.WellDepth()));
  Add(def, u"Diameter", Six(type.WellDiameter()));
  Add(def, u"RowSpacing", Six(type.RowSpacing()));
  Add(def, u"ColumnSpacing", Six(type.ColumnSpacing()));
  Add(def, u"xTopLeftOffset", Six(type.TopLeftVialXOffset()));
  Add(def, u"yTopLeftOffset", Six(type.TopLeftVialYOffset()));
  Add(def, u"xDimension", Six(type.XDimension()));
  Add(def, u"yDimension", Six(type.YDimension()));
  Add(def, u"zDimension", Six(type.ZDimension()));
  Add(def, u"RowOffset", Whole(type.RowOffset()));
  Add(def, u"ColOffset", Whole(type.ColumnOffset()));
  Add(def, u"RowOffsetType", platform::ToUtf16(kToFill));
  Add(def, u"ColOffsetType", platform::ToUtf16(kToFill));

  platform::XmlNode referencing = def.AppendElement(u"Referencing");
  const char* origin = kToFill;
  // The codes 0 to 3 go round the plate's corners counter-clockwise, starting at the top left.
  switch (type.Origin()) {
    case 0:
      origin = "TopLeft";
      break;
    case 1:
      origin = "BottomLeft";
      break;
    case 2:
      origin = "BottomRight";
      break;
    case 3:
      origin = "TopRight";
      break;
    default:
      break;
  }
  Add(referencing, u"RefOrigin", platform::ToUtf16(origin));
  // Both grid values must truncate to zero for row and column addressing. Otherwise one running
  // sequence is described: a sequence of 1 with a discontinuous value of 0 gives
  // VerticalContinuous, and 0 with 1 gives HorizontalDiscontinuous.
  if (TruncatesToZero(type.GridRefSeqCon()) && TruncatesToZero(type.GridRefSeqDisc())) {
    Add(referencing, u"IsXY", u"true");
    Add(referencing, u"IsRowFirst", TrueUnlessZero(type.Sequence()));
    Add(referencing, u"AlphaRow", TrueUnlessZero(type.VerticalRef()));
    Add(referencing, u"AlphaCol", TrueUnlessZero(type.HorizontalRef()));
  } else {
    std::u16string traversal = type.Sequence() != 0.0 ? u"Vertical" : u"Horizontal";
    traversal += type.GridRefSeqDisc() != 0.0 ? u"Discontinuous" : u"Continuous";
    Add(referencing, u"IsXY", u"false");
    Add(referencing, u"PlateTraversal", traversal);
  }
}

}  // namespace

std::u16string BedLayoutXml(CBedRecordSet& bed, CPlateControl& plate, CInletEventLogger& logger) {
  platform::XmlDocument document;
  // The XML declaration must come before the root element, and its encoding matches the 16-bit
  // text returned.
  document.AppendChild(
      document.CreateProcessingInstruction(u"xml", u"version='1.0' encoding='UTF-16'"));
  platform::XmlNode root = document.AppendChild(document.CreateElement(u"BedLayout"));
  root.SetAttribute(u"version", u"1.0");
  platform::XmlNode plates = root.AppendElement(u"Plates");

  // Counts plates, not places: a plate, an empty place and another plate get positions 1 and 2.
  int position = 1;
  const int columns = bed.m_nColumns;
  if (columns > kMaxBedColumns) {
    logger.LogFormat(LogType::Warning, LogLevel::Release,
                     "The bed reports %d columns; only the first %d are described.", columns,
                     kMaxBedColumns);
  }
  for (int column = 1; column <= columns && column <= kMaxBedColumns; ++column) {
    // The row count is asked again for every row, as the bed library expects.
    for (int row = 1; row <= bed.GetRowsInColumn(column); ++row) {
      // Reached at row 1001 at the earliest. The break leaves this column only, and the next one
      // is still described.
      if (row > kMaxBedRowsPerColumn) {
        logger.LogFormat(LogType::Warning, LogLevel::Release,
                         "Bed column %d reports more than %d rows; only the first %d are "
                         "described.",
                         column, kMaxBedRowsPerColumn, kMaxBedRowsPerColumn);
        break;
      }
      const std::string name = bed.GetRackName(column, row);
      plate.SelectPlate(name);
      if (platform::EqualsNoCase(name, platform::host::kNoPlatePresent)) continue;
      AddPlate(plates, name, position, plate);
      ++position;
    }
  }
  return document.GetXml();
}

// ValidateSampleParameters calls this for every sample and skips SetBedLayout when the text comes
// back empty. A bed without plates is therefore different from no text: it still yields a
// document, which is sent.
void CCorvanGenAutosamplerPlugInCtrl::CopyRackPlateInfoToXML(std::u16string& out) {
  CInletEventLogger& logger = m_state->logger;
  try {
    CRackControl rack;
    if (!rack.OpenCurrentBed()) {
      // The component is still told the bed, as one without plates; the reason goes to the log.
      logger.LogFormat(LogType::Warning, LogLevel::Release,
                       "The current bed could not be read (%s); it is described without plates.",
                       rack.Problem().c_str());
    }
    out = BedLayoutXml(rack.BedRecordSet(), rack.Plate(), logger);
  } catch (...) {
    // No text: the component is then not told a bed at all.
    out.clear();
  }
}
