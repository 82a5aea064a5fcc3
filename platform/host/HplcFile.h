#pragma once
// The host's HPLC method files, read through its HPLC file library. The file format is a text
// format of our own, described in docs/hplc-method.md.

#include <string>
#include <vector>

struct HPLCPumpTimeTableLine {
  float time = 0;  // minutes
  float flow = 0;
  float compositionA = 0;
  float compositionB = 0;
  float compositionC = 0;
  float compositionD = 0;
  int curve = 0;
};

class CHPLCFile {
 public:
  CHPLCFile() = default;

  // Reads the whole file. A missing, unreadable or malformed file throws platform::FileException
  // (platform/host/FileException.h) naming the file (and the line), and leaves this object as it
  // was: a table is never half read.
  void Read(const std::string& path);

  float RunTime() const { return m_runTime; }
  int PumpTableFlag() const { return m_pumpTable; }
  const std::string& ColumnText() const { return m_column; }
  int SecondTableFlag() const { return m_secondTable; }
  int FlowProgrammedFlag() const { return m_flowProgrammed; }
  int CurveProgrammedFlag() const { return m_curveProgrammed; }
  const std::vector<HPLCPumpTimeTableLine>& PumpTimeTable() const { return m_pumpTimeTable; }
  float ColumnTemperature() const { return m_columnTemperature; }
  const std::string& ColumnManagerValve() const { return m_columnManagerValve; }

  // Every item in the file format, numbers in their shortest exact form: reading the text back
  // gives the same object.
  std::string ToText() const;

 private:
  float m_runTime = 0;
  int m_pumpTable = 0;
  std::string m_column;
  int m_secondTable = 0;
  int m_flowProgrammed = 0;
  int m_curveProgrammed = 0;
  std::vector<HPLCPumpTimeTableLine> m_pumpTimeTable;
  float m_columnTemperature = 0;
  std::string m_columnManagerValve;
};
