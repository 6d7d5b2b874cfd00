# The CLAP plug-in, a format JUCE 7.0.5 cannot build: a shell of our own
# (source/clap/) around the session and the editor, on the product library
# with the editor and the CLAP headers of Debian's dpf-source. Vantor.clap goes into the build's clap/ folder.
set(VANTOR_CLAP_INCLUDE_DIR /usr/share/dpf/distrho/src)
if(NOT EXISTS ${VANTOR_CLAP_INCLUDE_DIR}/clap/entry.h)
    message(FATAL_ERROR "The CLAP plug-in is built on the CLAP headers of the Debian package dpf-source; "
                        "install it (scripts/install-deps.sh installs what the app needs)")
endif()

# Linked into a loadable module as well as into the renderer.
set_target_properties(vantor_headless vantor_with_editor PROPERTIES POSITION_INDEPENDENT_CODE ON)

file(GLOB vantor_clap_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/source/clap/*.cpp)
add_library(Vantor_CLAP MODULE ${vantor_clap_sources})
target_include_directories(Vantor_CLAP PRIVATE ${PROJECT_SOURCE_DIR}/source/clap)
target_include_directories(Vantor_CLAP SYSTEM PRIVATE ${VANTOR_CLAP_INCLUDE_DIR})
target_link_libraries(Vantor_CLAP PRIVATE vantor_with_editor juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
# It exports clap_entry alone, so the session and the copy of JUCE inside stay
# its own whatever else the host has loaded.
target_link_options(Vantor_CLAP PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/clap-exports.map -Wl,--no-undefined)
set_target_properties(Vantor_CLAP PROPERTIES
    OUTPUT_NAME Vantor
    PREFIX ""
    SUFFIX .clap
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/clap
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/clap-exports.map)
