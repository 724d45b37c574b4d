# cfitsio is the peer when it is installed (scripts/setup --bench); the sample's cards are
# formatted with fmt, which the program links itself.
tqa_bench_cfitsio(${name})
target_link_libraries(${name} PRIVATE fmt::fmt)
