# OpenCV's cvtColor is the peer when it is installed (scripts/setup --bench).
tqa_bench_opencv(${name} core imgproc)
