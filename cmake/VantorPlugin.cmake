# The plug-in in layers, each a target of its own, depending one way: plugin ->
# editor -> presets -> readers, editor -> dsp, and each -> the parameter table.
# The plug-in's shared code (the Vantor target, source/plugin/) takes the others
# in and is wrapped as the standalone app and a VST3; tests and tools link it.
# The LV2 and the CLAP are shells of our own (VantorLv2.cmake, VantorClap.cmake).

juce_add_plugin(Vantor
    PRODUCT_NAME "Vantor"
    VERSION "1.0.0"
    COMPANY_NAME "Vantor Audio"
    COMPANY_WEBSITE "https://vantor.audio"
    BUNDLE_ID "audio.vantor.vantor"
    PLUGIN_MANUFACTURER_CODE Vntr
    PLUGIN_CODE Vtlp
    FORMATS Standalone VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Delay Reverb)

# The factory presets, one readable file each, compiled in.
file(GLOB_RECURSE vantor_factory_presets CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/presets/*.vantorpreset")
juce_add_binary_data(VantorPresetData
    HEADER_NAME VantorPresetData.h
    NAMESPACE VantorPresetData
    SOURCES ${vantor_factory_presets})
set_target_properties(VantorPresetData PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_sources(Vantor PRIVATE
    source/plugin/ParameterLayout.cpp
    source/plugin/PluginProcessor.cpp
    source/plugin/ParameterTreeStore.cpp
    source/plugin/ProcessorEditor.cpp)
target_include_directories(Vantor PUBLIC source/plugin)

target_compile_definitions(Vantor
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1)

target_link_libraries(Vantor
    PUBLIC
        hwy::hwy
    PRIVATE
        VantorPresetData
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_dsp
    PUBLIC
        PkgConfig::AUDIO_CODECS
        PkgConfig::SOXR
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# The parameter table and the block's snapshot of it, for every layer.
add_library(vantor_parameters INTERFACE)
target_include_directories(vantor_parameters INTERFACE ${PROJECT_SOURCE_DIR}/source/parameters)

# The engine, its stages and their building blocks. Built without JUCE's
# include paths, so a JUCE include there fails the build.
file(GLOB vantor_dsp_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/source/dsp/*.cpp)
add_library(vantor_dsp STATIC ${vantor_dsp_sources})
target_include_directories(vantor_dsp PUBLIC ${PROJECT_SOURCE_DIR}/source/dsp)
target_link_libraries(vantor_dsp
    PUBLIC vantor_parameters hwy::hwy
    PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
# The stretch loops are compiled for AVX2 as well as for any x86-64 processor and
# must give the same values on both, so no multiplication and addition are fused.
target_compile_options(vantor_dsp PRIVATE -ffp-contract=off)
# Linked into the plug-ins' shared objects, which export nothing of it.
set_target_properties(vantor_dsp PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# A layer built on JUCE: compiled as the plug-in's own code is (JUCE's modules,
# options and definitions) and linked into its shared code. It sees the plug-in's
# include paths less source/plugin: the plug-in includes its layers and never the
# other way round, so a layer file that includes a processor header fails to build.
function(vantor_add_juce_layer target folder)
    file(GLOB layer_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/source/${folder}/*.cpp)
    add_library(${target} OBJECT ${layer_sources})
    target_include_directories(${target}
        PUBLIC ${PROJECT_SOURCE_DIR}/source/${folder}
        PRIVATE $<FILTER:$<TARGET_PROPERTY:Vantor,INCLUDE_DIRECTORIES>,EXCLUDE,/source/plugin$>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Vantor,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE vantor_parameters juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The presets: the factory and user preset files, their manager and the user's settings.
vantor_add_juce_layer(vantor_readers readers)

vantor_add_juce_layer(vantor_presets presets)
target_link_libraries(vantor_presets PUBLIC vantor_readers vantor_session PRIVATE VantorPresetData)

# The session: the product whatever hosts it (the parameters' values per
# block, tempo and transport, presses, the tape's hand-overs and transfer, the
# published display). It may use JUCE's core, audio basics and sound-file
# formats, never its plug-in, GUI or device modules: a host-neutral layer
# must build for hosts JUCE does not wrap. The check below refuses any other
# JUCE module at configure time.
vantor_add_juce_layer(vantor_session session)
target_link_libraries(vantor_session PUBLIC vantor_dsp vantor_readers PRIVATE PkgConfig::SOXR)
set(vantor_session_juce_modules juce_core juce_audio_basics juce_audio_formats)
file(GLOB vantor_session_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/source/session/*)
foreach(session_file ${vantor_session_files})
    file(STRINGS ${session_file} juce_includes REGEX "#include +<juce_[a-z_]+/")
    foreach(juce_include ${juce_includes})
        string(REGEX MATCH "juce_[a-z_]+" juce_module "${juce_include}")
        if(NOT juce_module IN_LIST vantor_session_juce_modules)
            message(FATAL_ERROR "${session_file} includes ${juce_module}; the session uses only ${vantor_session_juce_modules}")
        endif()
    endforeach()
endforeach()

# The editor: panel, wear view, knobs, preset bar, tape menu and palette. It
# works on the context the processor hands it (EditorContext.h), whose tape
# image and seed come from the engine's headers (dsp).
vantor_add_juce_layer(vantor_editor editor)
target_link_libraries(vantor_editor PUBLIC vantor_presets vantor_session)

target_link_libraries(Vantor PUBLIC vantor_dsp vantor_readers vantor_session vantor_presets vantor_editor)

# A copy of the product's layers with JUCE's module sources compiled in, for a
# target that is no JUCE plug-in: `folders` of source/ over `modules` of JUCE.
function(vantor_add_product_library target folders modules)
    set(sources)
    set(include_dirs)
    foreach(folder ${folders})
        file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/source/${folder}/*.cpp)
        list(APPEND sources ${folder_sources})
        list(APPEND include_dirs ${PROJECT_SOURCE_DIR}/source/${folder})
    endforeach()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${include_dirs})
    target_compile_definitions(${target} PUBLIC
        JUCE_USE_CURL=0 JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1 VANTOR_VERSION="${PROJECT_VERSION}")
    # The modules' sources are compiled here alone; their headers and definitions
    # are passed on to what links this.
    foreach(module ${modules})
        target_link_libraries(${target} PRIVATE juce::${module})
        target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    target_link_libraries(${target}
        PUBLIC vantor_dsp vantor_parameters PkgConfig::AUDIO_CODECS PkgConfig::SOXR
        PRIVATE VantorPresetData juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
endfunction()

# The product without a plug-in wrapper or GUI: the readers, the session and
# the presets over JUCE's core, audio basics, sound-file formats and events only,
# for vantor-render and the tests and fuzz targets of its reading. The plug-in
# builds the same sources into its shared code against its own JUCE, so a
# target links either this or the shared code, never both.
vantor_add_product_library(vantor_headless "readers;session;presets" "juce_core;juce_audio_basics;juce_audio_formats;juce_events")
target_compile_definitions(vantor_headless PUBLIC JUCE_STANDALONE_APPLICATION=1)

# The same with the editor, for plug-ins of our own that show it in a host's
# window (the CLAP): JUCE's GUI modules without its plug-in wrappers.
vantor_add_product_library(vantor_with_editor "readers;session;presets;editor"
    "juce_core;juce_audio_basics;juce_audio_formats;juce_events;juce_data_structures;juce_graphics;juce_gui_basics")
target_compile_definitions(vantor_with_editor PUBLIC JUCE_STANDALONE_APPLICATION=0)
# Debian's JUCE reads images through the system's PNG and JPEG libraries, which
# its plug-in targets link of themselves.
target_link_libraries(vantor_with_editor PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

# A plug-in of a format JUCE does not build, as a loadable module: the shell of
# source/<folder> over the product library with the editor, on the format's
# headers. It exports only what `exports` (a linker version script) names, so
# the session and the copy of JUCE inside stay its own whatever else the host
# has loaded.
function(vantor_add_shell_module target folder format_include_dir exports output_dir)
    file(GLOB shell_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/source/${folder}/*.cpp)
    add_library(${target} MODULE ${shell_sources})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/source/${folder})
    target_include_directories(${target} SYSTEM PRIVATE ${format_include_dir})
    target_link_libraries(${target} PRIVATE vantor_with_editor juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
    target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,--no-undefined)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME Vantor
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${output_dir}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS ${exports})
endfunction()
# Linked into loadable modules as well as into the renderer.
set_target_properties(vantor_headless vantor_with_editor PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Tests, tools and benchmarks link the compiled shared code and see JUCE and
# the layers' folders exactly as the plug-in itself does.
function(vantor_use_shared_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Vantor,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Vantor,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Vantor)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/VantorClap.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/VantorLv2.cmake)
