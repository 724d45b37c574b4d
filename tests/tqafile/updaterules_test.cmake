# The kill sweeps of group members' changes, each case on a mount of its own, take minutes: three shards.
tqa_shard_test(${name} 3)
