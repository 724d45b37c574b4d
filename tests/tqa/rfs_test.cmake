# Resources compiled into the test program (one of them a gzip member made by the gzip
# tool) and into a small module of its own that the test loads.
set(rfs_dir ${CMAKE_CURRENT_BINARY_DIR}/rfs_resources)
file(MAKE_DIRECTORY ${rfs_dir})
file(WRITE ${rfs_dir}/settings.xml "<settings answer=\"42\"/>\n")
file(WRITE ${rfs_dir}/id101.bin "integer identifier 101")
string(REPEAT "line of a table to compress, " 200 rfs_table)
file(WRITE ${rfs_dir}/data.bin "${rfs_table}")
execute_process(COMMAND gzip -n -9 -c ${rfs_dir}/data.bin OUTPUT_FILE ${rfs_dir}/data.bin.gz RESULT_VARIABLE rfs_rc)
if(NOT rfs_rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for the resource test data")
endif()
file(WRITE ${rfs_dir}/empty.bin "")
file(WRITE ${rfs_dir}/module.txt "from the module")
tqa_add_resources(${name} RCDATA SETTINGS.XML ${rfs_dir}/settings.xml "#101" ${rfs_dir}/id101.bin
                  DATA.BIN.GZ ${rfs_dir}/data.bin.gz)
tqa_add_resources(${name} "#300" "#7" ${rfs_dir}/empty.bin Alpha ${rfs_dir}/id101.bin)
tqa_add_resources(${name} PALETTES hot.pal ${rfs_dir}/settings.xml)
tqa_add_resources(${name} HTML index.html ${rfs_dir}/settings.xml)

file(WRITE ${rfs_dir}/module_stub.cpp "// Holds nothing but resources.\n")
add_library(tqa_rfs_module SHARED ${rfs_dir}/module_stub.cpp)
tqa_add_resources(tqa_rfs_module RCDATA MODULE.TXT ${rfs_dir}/module.txt)
add_dependencies(${name} tqa_rfs_module)
target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(${name} PRIVATE
  TQA_RFS_MODULE="$<TARGET_FILE:tqa_rfs_module>" TQA_RFS_DATA="${rfs_dir}/data.bin")
