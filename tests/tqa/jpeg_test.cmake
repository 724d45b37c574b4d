# Under AddressSanitizer an allocation beyond 192 MiB yields null instead of aborting, so
# that a decoder allocating what a hostile file claims fails visibly (its result and log
# line change). The largest block the test itself allocates is the 63 MB destination it
# hands JpegDecode for the 4600 x 4600 file.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
  "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=192")
