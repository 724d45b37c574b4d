# Some thousand cuts of side files, each set opened and read in every unit under the
# sanitizers: two shards.
tqa_shard_test(${name} 2)
