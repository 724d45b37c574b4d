# The change counter waits for the clock on whole-second file systems, as a group member
# must: two shards, so that the waits run beside each other.
tqa_shard_test(${name} 2)
