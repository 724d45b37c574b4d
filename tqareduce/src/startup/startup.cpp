// Everything libtqareduce.so registers at load, in one translation unit so that the order
// is the table's (initialisation order across files is unspecified). The first
// registration reaches a registry accessor, which loads the extension libraries before
// any built-in class is registered, so an extension's classes come first and an
// extension that takes a built-in name keeps it.
//
// The steps below are the library's table; a step is written here once its class
// exists, and the ones still to come are kept as comments in their places.

#include "base/startupsteps.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/colorpal.h"
#include "tqareduce/correction.h"
#include "tqareduce/fennikcal.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameheader.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/fusion.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tiberneframeinfo.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/visualpixeldata.h"
#include "tqareduce/workspace.h"
#include "tqareduce/zorvathcal.h"

namespace tqa::reduce {

namespace {

// Each result is kept by a static of its own and read by nothing: a refused
// registration has been logged by its registry (the converter registry refuses a taken
// name silently).
//
// Step 1 runs no code: the built-in palette table (palette/builtinpalettes.cpp) is
// constant data, its sizes filled in by the compiler before the library is loaded.

//  1 palette sizes
[[maybe_unused]] const bool step2 = RegisterQX7Filter();
[[maybe_unused]] const bool step3 = CAbateCfgReduceObject::Register();
[[maybe_unused]] const bool step4 = RegisterBayerFilter();
[[maybe_unused]] const bool step5 = RegisterZULFilterJT();
[[maybe_unused]] const bool step6 = RegisterZULFilterMV();
[[maybe_unused]] const bool step7 = CColorPalReduceObject::Register();
[[maybe_unused]] const bool step8 = CCorrectionCfgReduceObject::Register();
[[maybe_unused]] const bool step9 = CCorrectionReduceObject::Register();
[[maybe_unused]] const bool step10 = RegisterTiberneFilter();
[[maybe_unused]] const bool step11 = CTiberneFrameInfoReduceObject::Register();
[[maybe_unused]] const bool step12 = CFOVReduceObject::Register();
[[maybe_unused]] const bool step13 = CFrameHeaderReduceObject::Register();
[[maybe_unused]] const bool step14 = CFrameInfoReduceObject::Register();
[[maybe_unused]] const bool step15 = CTolvaneCameraInfoReduceObject::Register();
[[maybe_unused]] const bool step16 = RegisterTolvaneConverter();
[[maybe_unused]] const bool step17 = CTolvaneFactoryCalReduceObject::Register();
[[maybe_unused]] const bool step18 = CTolvaneFrameInfoReduceObject::Register();
[[maybe_unused]] const bool step19 = CFusionReduceObject::Register();
[[maybe_unused]] const bool step20 = RegisterOsprenConverter();
[[maybe_unused]] const bool step21 = COsprenFactoryCalReduceObject::Register();
[[maybe_unused]] const bool step22 = RegisterPascorFilter();
[[maybe_unused]] const bool step23 = RegisterFennikConverter();
[[maybe_unused]] const bool step24 = CFennikFactoryCalReduceObject::Register();
[[maybe_unused]] const bool step25 = CObjectParametersReduceObject::Register();
[[maybe_unused]] const bool step26 = RegisterSolvadFilter();
[[maybe_unused]] const bool step27 = CRCalReduceObject::Register();
[[maybe_unused]] const bool step28 = RegisterRGBConverter();
[[maybe_unused]] const bool step29 = RegisterMV9Filter();
[[maybe_unused]] const bool step30 = RegisterVeldraFilter();
[[maybe_unused]] const bool step31 = RegisterLiskorFilter();
[[maybe_unused]] const bool step32 = CSourceInfoReduceObject::Register();
[[maybe_unused]] const bool step33 = RegisterBrevixCameraInfo();
[[maybe_unused]] const bool step34 = RegisterBrevixConverter();
[[maybe_unused]] const bool step35 = RegisterBrevixFactoryCal();
[[maybe_unused]] const bool step36 = RegisterBrevixFusionCal();
[[maybe_unused]] const bool step37 = RegisterTemperatureConverter();
[[maybe_unused]] const bool step38 = RegisterUserConverter();
[[maybe_unused]] const bool step39 = CVisualPixelDataReduceObject::Register();
[[maybe_unused]] const bool step40 = RegisterGenericFilter();
[[maybe_unused]] const bool step41 = CWorkspaceReduceObject::Register();
[[maybe_unused]] const bool step42 = CZorvathCameraInfoReduceObject::Register();
[[maybe_unused]] const bool step43 = RegisterZorvathFilter();
[[maybe_unused]] const bool step44 = RegisterBasicFilter();
[[maybe_unused]] const bool step45 = RegisterUserFrameHeaderFilter();
[[maybe_unused]] const bool step46 = RegisterVariableUserFrameHeaderFilter();
[[maybe_unused]] const bool step47 = RegisterZorvathConverter();
[[maybe_unused]] const bool step48 = CZorvathFactoryCalReduceObject::Register();

}  // namespace

}  // namespace tqa::reduce
