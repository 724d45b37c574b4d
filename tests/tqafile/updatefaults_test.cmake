# The fault and kill sweeps over every update of the table take minutes: four shards.
tqa_shard_test(${name} 4)
