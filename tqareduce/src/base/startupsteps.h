#pragma once
// Registrations of the start-up table (startup/startup.cpp) whose classes are declared
// in their areas' own headers or have no public one: each is defined beside its class and
// calls the class's static Register, so that the table names them without including
// those areas' internal headers.

namespace tqa::reduce {

bool RegisterQX7Filter();
bool RegisterGenericFilter();
bool RegisterBasicFilter();
bool RegisterZULFilterJT();
bool RegisterZULFilterMV();
bool RegisterPascorFilter();
bool RegisterMV9Filter();
bool RegisterUserFrameHeaderFilter();
bool RegisterVariableUserFrameHeaderFilter();
bool RegisterSolvadFilter();
bool RegisterLiskorFilter();
bool RegisterRGBConverter();
bool RegisterTemperatureConverter();
bool RegisterBrevixCameraInfo();
bool RegisterBrevixFactoryCal();
bool RegisterBrevixFusionCal();
bool RegisterTolvaneConverter();
bool RegisterOsprenConverter();
bool RegisterFennikConverter();
bool RegisterTiberneFilter();
bool RegisterBayerFilter();
bool RegisterZorvathFilter();
bool RegisterBrevixConverter();
bool RegisterUserConverter();
bool RegisterZorvathConverter();
bool RegisterVeldraFilter();

}  // namespace tqa::reduce
