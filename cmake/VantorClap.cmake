# The CLAP plug-in, a format JUCE 7.0.5 cannot build: a shell of our own
# (source/clap/) around the session and the editor, on the product library
# with the editor and the CLAP headers of Debian's dpf-source. Vantor.clap
# goes into the build's clap/ folder.
set(VANTOR_CLAP_INCLUDE_DIR /usr/share/dpf/distrho/src)
if(NOT EXISTS ${VANTOR_CLAP_INCLUDE_DIR}/clap/entry.h)
    message(FATAL_ERROR "The CLAP plug-in is built on the CLAP headers of the Debian package dpf-source; "
                        "install it (scripts/install-deps.sh installs what the app needs)")
endif()

vantor_add_shell_module(Vantor_CLAP clap ${VANTOR_CLAP_INCLUDE_DIR} ${CMAKE_CURRENT_LIST_DIR}/clap-exports.map ${PROJECT_BINARY_DIR}/clap)
set_target_properties(Vantor_CLAP PROPERTIES SUFFIX .clap)
