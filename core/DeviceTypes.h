#pragma once
// Small types shared by the host-facing device classes.

// Argument of SwitchPump, SwitchWash, SwitchLamp and SwitchGC. The host may pass any value:
// 0 means off and every other value means on, so test for nonzero, never for On.
enum Switch : int { Off = 0, On = 1 };

// Kind of run passed to the four-argument WriteExpRecord. Printing a method distinguishes 0, 2
// and every other value; the two-argument WriteExpRecord forms pass 1. The host may pass any
// value.
enum eRunType : int { eRunType0 = 0, eRunType1 = 1, eRunType2 = 2 };

// Highest level of an instrument's error list, as GetAlarm answers it; the caller treats
// eErrorFatal as fatal.
enum eErrorLevel : int { eErrorNone = 0, eErrorInfo = 1, eErrorWarning = 2, eErrorFatal = 3 };

// The host's experiment record (platform/host/GenericExpRecord.h) and raw-data writer.
class CGenericExpRecord;
class CInletRawDataManager;
