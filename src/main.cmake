# The executable. Subcommands are dispatched in src/app/main.cpp before the
# window system starts; without one the window opens.
add_executable(orvanex ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(orvanex PRIVATE orvanex_cli orvanex_app orvanex_platform_qt)
set_target_properties(orvanex PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
