# The test's URL catcher is a QObject of its own.
set_target_properties(${name} PROPERTIES AUTOMOC ON)
