/*
 * Builds the header packets by appending fields in wire order to a PacketWriter. Both builders
 * start with a two-byte placeholder for the length, which Finished fills in last, when the size is
 * known. Nothing labels the fields, so reordering the writes changes the format.
 */
#include "sim/DetectorPackets.h"

#include <algorithm>

#include "sim/SimulatorSupport.h"

namespace inlet_sim {

namespace {

// The length field counts the whole header, itself included.
std::vector<BYTE> Finished(PacketWriter& writer) {
  std::vector<BYTE>& bytes = writer.Bytes();
  // Low byte first: a header of 300 bytes (0x012C) stores 2C, then 01.
  bytes[0] = static_cast<BYTE>(bytes.size() & 0xFF);
  bytes[1] = static_cast<BYTE>((bytes.size() >> 8) & 0xFF);
  // The name refers to the writer's own vector, so without the move the return would copy it; the
  // writer gives up its content here.
  return std::move(bytes);
}

}  // namespace

void PacketWriter::U16(unsigned value) {
  bytes_.push_back(static_cast<BYTE>(value & 0xFF));
  bytes_.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
}

void PacketWriter::F32(float value) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + 4);
  PutFloatLittleEndian(value, bytes_.data() + at);
}

void PacketWriter::Text(const std::u16string& text) {
  // A text of 25 units takes 20 units and the zero, 42 bytes; an empty one takes only the zero.
  for (std::size_t i = 0; i < std::min(text.size(), kHeaderTextUnits); ++i) U16(text[i]);
  U16(0);
}

std::vector<BYTE> AnalogHeader(const ChannelDescription& channel, double wavelengthNm) {
  PacketWriter writer;
  writer.U16(0);
  writer.U8(static_cast<BYTE>(kChannelTypeAnalog));
  writer.U8(kHeaderVersion);
  writer.U8(static_cast<BYTE>(channel.number));
  writer.F32(channel.samplingRate);
  writer.F32(channel.fullScale);
  writer.F32(static_cast<float>(wavelengthNm));
  writer.Text(channel.name);
  writer.Text(channel.units);
  return Finished(writer);
}

std::vector<BYTE> SpectralHeader(const ChannelDescription& channel, const std::vector<double>& z,
                                 double zStep, bool actualZ) {
  PacketWriter writer;
  writer.U16(0);
  writer.U8(static_cast<BYTE>(kChannelTypeSpectral));
  writer.U8(kHeaderVersion);
  writer.F32(channel.samplingRate);
  writer.F32(channel.fullScale);
  writer.Text(channel.name);
  writer.Text(channel.units);
  writer.U8(actualZ ? 1 : 0);
  writer.U8(0);
  writer.F32(static_cast<float>(zStep));
  // front() and back() are undefined on an empty vector, so a channel without points sends zeros.
  writer.F32(static_cast<float>(z.empty() ? 0.0 : z.front()));
  writer.F32(static_cast<float>(z.empty() ? 0.0 : z.back()));
  writer.Text(u"nm");
  writer.U16(static_cast<unsigned>(z.size()));
  if (actualZ)
    for (const double value : z) writer.F32(static_cast<float>(value));
  return Finished(writer);
}

}  // namespace inlet_sim
