# Under AddressSanitizer an allocation beyond 64 MiB yields null instead of aborting, so
# that a reader allocating what a hostile header claims fails visibly (its result and log
# line change) rather than quietly taking gigabytes.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
  "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64")
