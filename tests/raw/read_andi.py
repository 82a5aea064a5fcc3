# Reads an ANDI/AIA chromatography file with netCDF4 and prints what it holds as JSON:
# the file format, global attributes, dimensions, and each variable's values.
import json
import sys

import netCDF4

with netCDF4.Dataset(sys.argv[1]) as ds:
    variables = {}
    for name, var in ds.variables.items():
        if var.dtype.kind == "S":
            values = None
        else:
            data = var[...]
            values = [float(v) for v in data.ravel()] if data.ndim else float(data)
        variables[name] = {
            "dimensions": list(var.dimensions),
            "type": str(var.dtype),
            "values": values,
            "attributes": {a: str(var.getncattr(a)) for a in var.ncattrs()},
        }
    print(json.dumps({
        "format": ds.data_model,
        "attributes": {a: str(ds.getncattr(a)) for a in ds.ncattrs()},
        "dimensions": {name: len(dim) for name, dim in ds.dimensions.items()},
        "variables": variables,
    }))
