# Under the sanitizers an allocation beyond the limit yields null instead of aborting,
# so that the 4 GiB block of the 32-bit wrap test is refused cheaply.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
  "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024"
  "TSAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024")
