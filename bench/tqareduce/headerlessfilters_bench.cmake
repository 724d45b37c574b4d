# OpenCV's cvtColor demosaic is the Bayer filter's peer when it is installed (scripts/setup --bench).
tqa_bench_opencv(${name} core imgproc)
