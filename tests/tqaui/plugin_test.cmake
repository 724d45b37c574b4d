# The style is selected as a host selects it.
target_link_libraries(${name} PRIVATE Qt6::QuickControls2)
