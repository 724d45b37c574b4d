# Some ten thousand cuts, each probed and opened several ways under the sanitizers.
tqa_shard_test(${name} 4)
