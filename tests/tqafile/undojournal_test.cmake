# The journal table runs over four kinds of file, one shard each.
tqa_shard_test(${name} 4)
# Journals in the form before the present one are made here, their checks by zlib.
target_link_libraries(${name} PRIVATE ZLIB::ZLIB)
