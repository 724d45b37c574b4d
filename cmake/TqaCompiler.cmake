# Flags shared by every target of the kit.
# Results of the kernels are defined bit for bit: no contraction into fused
# multiply-add, never -ffast-math (it also switches the process to flush-to-zero).
add_compile_options(
  -Wall -Wextra
  -ffp-contract=off
  -fno-fast-math
)
# A dropped result that says a call failed is an error in every build, whatever else
# the build takes as warnings (clang sees some through virtual calls that g++ does not).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror=unused-result>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 warns about valid C++20 code in its own headers at -O1 under ASan.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
  # g++ 12 at -O2 reports impossible overlaps inside std::string's own assign and insert.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

# Sanitizers of the ci preset: AddressSanitizer, UndefinedBehaviorSanitizer and the
# float-to-integer overflow check (not part of g++'s "undefined" group).
set(TQA_SANITIZE "" CACHE STRING "Sanitizers, e.g. address,undefined,float-cast-overflow")
if(TQA_SANITIZE)
  add_compile_options(-fsanitize=${TQA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TQA_SANITIZE})
endif()

# The fuzz preset instruments everything for coverage; only the fuzz targets link libFuzzer's main.
if(TQA_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

# Linker: mold, else lld, else the toolchain's own. Linking the many test programs is a
# large part of a clean build; g++ 12 and clang 14 both take -fuse-ld=mold and -fuse-ld=lld.
set(TQA_LINKER "auto" CACHE STRING "Linker passed as -fuse-ld= (auto: mold, then lld, else the default; default: none)")
if(TQA_LINKER STREQUAL "auto")
  include(CheckLinkerFlag)
  foreach(candidate mold lld)
    check_linker_flag(CXX -fuse-ld=${candidate} TQA_HAS_LINKER_${candidate})
    if(TQA_HAS_LINKER_${candidate})
      add_link_options(-fuse-ld=${candidate})
      # mold 1.10 can start the read-only-after-relocation range at a thread-local .tbss
      # that ends just below a page the writable segment starts at, so that the range
      # begins in a page nothing maps and the loader refuses the program ("cannot apply
      # additional memory protection after relocation"). Segments that start on pages of
      # their own leave no such gap.
      if(candidate STREQUAL "mold")
        add_link_options(-Wl,-z,separate-loadable-segments)
      endif()
      break()
    endif()
  endforeach()
elseif(NOT TQA_LINKER STREQUAL "default")
  add_link_options(-fuse-ld=${TQA_LINKER})
endif()
