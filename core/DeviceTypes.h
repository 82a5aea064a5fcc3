#pragma once
// Small types shared by the host-facing device classes.

// On or off for the Switch operations. Hosts pass other nonzero values for on as well, so a
// control tests for nonzero, never for On.
enum Switch : int { Off = 0, On = 1 };

// Which import of the HPLC method file a four-argument WriteExpRecord uses: 0 and 2 have their
// own, any other value (1 from the two-argument forms) the plain one.
enum eRunType : int { eRunType0 = 0, eRunType1 = 1, eRunType2 = 2 };

// The worst entry of an instrument's error list (GetAlarm); only eErrorFatal stops a control.
enum eErrorLevel : int { eErrorNone = 0, eErrorInfo = 1, eErrorWarning = 2, eErrorFatal = 3 };

// The host's experiment record (platform/host/GenericExpRecord.h) and raw-data writer.
class CGenericExpRecord;
class CInletRawDataManager;
