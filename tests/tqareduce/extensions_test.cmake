# The loader test runs a host program from a scratch folder that holds copies of the
# libraries and of the test extensions.
tqa_add_extension_programs(${name} tqareduce EXTENSIONS marker override filter LIBRARIES tqa tqareduce)
