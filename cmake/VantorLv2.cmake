# The LV2 plug-in: a shell of our own (source/lv2/) around the session, with
# the editor as its UI, on the product library with the editor and the plain
# LV2 headers of Debian's lv2-dev. Plain headers rather than a framework such
# as DPF: the shell needs no more of LV2 than its C structs (ports, atoms,
# state, worker), DPF would bring its own parameter and state model to adapt
# the session to a second time, and the Turtle is written from the parameter
# table by our own tool anyway. The bundle, Vantor.lv2 in the build's lv2/
# folder, has the URI and name the JUCE-built LV2 had, so sessions and presets
# saved with it find it.
find_path(VANTOR_LV2_INCLUDE_DIR lv2/core/lv2.h)
if(NOT VANTOR_LV2_INCLUDE_DIR)
    message(FATAL_ERROR "The LV2 plug-in is built on the headers of the Debian package lv2-dev; "
                        "install it (scripts/install-deps.sh installs what the app needs)")
endif()

set(VANTOR_LV2_BUNDLE_DIR ${PROJECT_BINARY_DIR}/lv2/Vantor.lv2)

vantor_add_shell_module(Vantor_LV2 lv2 ${VANTOR_LV2_INCLUDE_DIR} ${CMAKE_CURRENT_LIST_DIR}/lv2-exports.map ${VANTOR_LV2_BUNDLE_DIR})

# The bundle's Turtle (manifest, plug-in, factory presets), written from the
# parameter table after each build of the library.
add_executable(vantor-lv2-bundle ${PROJECT_SOURCE_DIR}/tools/write-lv2-bundle.cpp)
target_include_directories(vantor-lv2-bundle PRIVATE ${PROJECT_SOURCE_DIR}/source/lv2)
target_compile_definitions(vantor-lv2-bundle PRIVATE
    VANTOR_VERSION_MINOR=${PROJECT_VERSION_MINOR} VANTOR_VERSION_MICRO=${PROJECT_VERSION_PATCH})
target_link_libraries(vantor-lv2-bundle PRIVATE vantor_headless juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
add_custom_command(TARGET Vantor_LV2 POST_BUILD
    COMMAND vantor-lv2-bundle "${VANTOR_LV2_BUNDLE_DIR}" "$<TARGET_FILE_NAME:Vantor_LV2>"
    VERBATIM)
add_dependencies(Vantor_LV2 vantor-lv2-bundle)
