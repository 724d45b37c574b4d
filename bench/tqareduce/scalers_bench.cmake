# OpenCV's CLAHE and box blur are the peers when it is installed (scripts/setup --bench).
tqa_bench_opencv(${name} core imgproc)
