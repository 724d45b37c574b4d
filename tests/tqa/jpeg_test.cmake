# Under AddressSanitizer an allocation beyond 192 MiB yields null instead of aborting, so
# that a decoder allocating what a hostile file claims fails visibly (its result and log
# line change). The largest block a test file justifies is the coefficient buffer of the
# 9200 x 9200 progressive file, 161 MiB, well inside what its 78 KB may decode to.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
  "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=192")
