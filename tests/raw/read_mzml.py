# Reads an mzML file with pymzml and prints its spectra and chromatograms as JSON; checks the
# index offsets and the SHA-1 checksum of an indexedmzML file with the standard library.
import base64
import hashlib
import json
import re
import struct
import sys
import xml.etree.ElementTree as ET

import pymzml

path = sys.argv[1]
run = pymzml.run.Reader(path)
spectra = []
for spectrum in run:
    time, unit = spectrum.scan_time
    spectra.append({
        "id": spectrum.element.get("id"),
        "time": float(time),
        "time_unit": unit,
        "wavelengths": [float(v) for v in spectrum.get_array("wavelength array")],
        "intensities": [float(v) for v in spectrum.get_array("intensity array")],
    })

# pymzml reads a chromatogram's time and intensity arrays; the standard library's XML parser
# reads every array by its name (pressure and flow rate arrays too).
NS = "{http://psi.hupo.org/ms/mzml}"
data = open(path, "rb").read()
chromatograms = []
for element in ET.fromstring(data).iter(NS + "chromatogram"):
    cid = element.get("id")
    arrays = {}
    for array in element.iter(NS + "binaryDataArray"):
        names = {p.get("name"): p for p in array.findall(NS + "cvParam")}
        width = 8 if "64-bit float" in names else 4
        raw = base64.b64decode(array.find(NS + "binary").text or "")
        values = struct.unpack("<%d%s" % (len(raw) // width, "d" if width == 8 else "f"), raw)
        for name, param in names.items():
            if name.endswith(" array"):
                arrays[name] = {"values": list(values), "unit": param.get("unitName")}
    types = [p.get("name") for p in element.findall(NS + "cvParam")]
    user = {p.get("name"): p.get("value") for p in element.findall(NS + "userParam")}
    chromatogram = run[cid]
    chromatograms.append({
        "id": cid,
        "types": types,
        "user": user,
        "time": [float(v) for v in chromatogram.time],
        "values": [float(v) for v in chromatogram.i],
        "arrays": arrays,
    })

content = [p.get("name") for p in ET.fromstring(data).iter(NS + "fileContent")
           for p in p.findall(NS + "cvParam")]

end = data.index(b"<fileChecksum>") + len(b"<fileChecksum>")
stored = re.search(rb"<fileChecksum>([0-9a-f]{40})</fileChecksum>", data).group(1).decode()
index_at = int(re.search(rb"<indexListOffset>(\d+)</indexListOffset>", data).group(1))
offsets_ok = data[index_at:index_at + 10] == b"<indexList"
for m in re.finditer(rb'<offset idRef="([^"]*)">(\d+)</offset>', data):
    at = int(m.group(2))
    tag = re.match(rb'<(spectrum|chromatogram) index="\d+" id="([^"]*)"', data[at:at + 300])
    offsets_ok = offsets_ok and tag is not None and tag.group(2) == m.group(1)
print(json.dumps({
    "spectra": spectra,
    "chromatograms": chromatograms,
    "file_content": content,
    "checksum_ok": hashlib.sha1(data[:end]).hexdigest() == stored,
    "offsets_ok": offsets_ok,
}))
