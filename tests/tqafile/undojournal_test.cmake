# The journal table runs over four kinds of file, one shard each.
tqa_shard_test(${name} 4)
