# The peers: libtiff, libpng and, where its development package is installed (scripts/setup
# --bench), libjpeg-turbo's TurboJPEG interface; without it the JPEG case is left out.
target_link_libraries(${name} PRIVATE PkgConfig::LIBTIFF PNG::PNG tqareduce tqa)
pkg_check_modules(TURBOJPEG IMPORTED_TARGET libturbojpeg)
if(TURBOJPEG_FOUND)
  target_link_libraries(${name} PRIVATE PkgConfig::TURBOJPEG)
  target_compile_definitions(${name} PRIVATE TQA_BENCH_TURBOJPEG=1)
else()
  message(STATUS "bench_imagepeers: libturbojpeg not found, the JPEG case is left out")
endif()
