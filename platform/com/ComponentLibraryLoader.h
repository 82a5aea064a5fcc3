#pragma once
// Creation of the classes that shared libraries provide; the component registry's fallback for
// a class with no factory registered in code.

#include "platform/com/Com.h"

namespace platform {

// Creates an instance of `clsid` from the library named by the InprocServer32 key of the class
// (HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32) and returns its interface `iid` through `out`
// (which must be non-null). Records why it failed for LastComponentLoadError().
HRESULT CreateFromComponentLibrary(REFCLSID clsid, REFIID iid, void** out);

}  // namespace platform
