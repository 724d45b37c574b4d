# The writers on the scratch mounts wait on FUSE for most of a minute: two shards.
tqa_shard_test(${name} 2)
