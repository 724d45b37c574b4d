# OpenCV's resize is the peer when it is installed (scripts/setup --bench).
tqa_bench_opencv(${name} core imgproc)
