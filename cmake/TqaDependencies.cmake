# Every third-party dependency of the kit, its tests, benchmarks and fuzz targets is found
# here, before any target uses it. All come from Debian's packages (scripts/setup installs
# them; scripts/setup --bench adds OpenCV).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt 9 REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# The image codecs: libpng 1.6, libjpeg-turbo through its IJG 6.2 interface, and
# libtiff 4.5 or later (TIFFClientOpenExt with per-handle handlers and an allocation cap).
find_package(PNG 1.6 REQUIRED)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4>=4.5)
# JPEG-LS through CharLS's C interface (2.2 or later: SPIFF headers and destination sizes).
pkg_check_modules(CHARLS REQUIRED IMPORTED_TARGET charls>=2.2)
# MINPACK's Levenberg-Marquardt minimiser (lmdif) behind the curve-fit wrappers.
pkg_check_modules(CMINPACK REQUIRED IMPORTED_TARGET cminpack)

# fast_float is header-only; Debian ships it without a CMake package.
find_path(FAST_FLOAT_INCLUDE_DIR fast_float/fast_float.h REQUIRED)
add_library(tqa_fast_float INTERFACE)
target_include_directories(tqa_fast_float SYSTEM INTERFACE ${FAST_FLOAT_INCLUDE_DIR})

# Qt 6.4 for the component library tqaui (Debian's packages); Test and QuickTest for its
# test programs.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Qml Quick QuickControls2 Core5Compat Test QuickTest)

if(TQA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TQA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # OpenCV is an optional peer of some benchmarks (bench/CMakeLists.txt: tqa_bench_opencv).
  find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs)
  # cfitsio is the FITS benchmark's optional peer (bench/CMakeLists.txt: tqa_bench_cfitsio).
  pkg_check_modules(CFITSIO QUIET IMPORTED_TARGET cfitsio)
endif()
