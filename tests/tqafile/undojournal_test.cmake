# The journal table and sweep run over four kinds of file, spread over six shards.
tqa_shard_test(${name} 6)
# Journals in the form before the present one are made here, their checks by zlib.
target_link_libraries(${name} PRIVATE ZLIB::ZLIB)
