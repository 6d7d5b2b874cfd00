# The plug-in target: one shared-code library built from source/, wrapped as the
# standalone app, a VST3 and an LV2. Tests and tools link the shared code.

set(VANTOR_LV2_URI "https://vantor.audio/plugins/vantor")

juce_add_plugin(Vantor
    PRODUCT_NAME "Vantor"
    VERSION "1.0.0"
    COMPANY_NAME "Vantor Audio"
    COMPANY_WEBSITE "https://vantor.audio"
    BUNDLE_ID "audio.vantor.vantor"
    PLUGIN_MANUFACTURER_CODE Vntr
    PLUGIN_CODE Vtlp
    FORMATS Standalone VST3 LV2
    LV2URI "${VANTOR_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Delay Reverb)

# JUCE 7.0.5 files every LV2 under the bare lv2:Plugin class and writes the scale
# points of choices normalised; correct the generated dsp.ttl after each build.
add_custom_command(TARGET Vantor_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<TARGET_FILE_DIR:Vantor_LV2>" -DPLUGIN_CLASS=lv2:DelayPlugin
            -P "${CMAKE_CURRENT_LIST_DIR}/Lv2Metadata.cmake"
    VERBATIM)
# Then the factory presets as LV2 presets, from a tool on the shared code (tools/).
add_custom_command(TARGET Vantor_LV2 POST_BUILD
    COMMAND vantor-lv2-presets "$<TARGET_FILE_DIR:Vantor_LV2>"
    VERBATIM)

# The factory presets, one readable file each, compiled in.
file(GLOB_RECURSE vantor_factory_presets CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/presets/*.vantorpreset")
juce_add_binary_data(VantorPresetData
    HEADER_NAME VantorPresetData.h
    NAMESPACE VantorPresetData
    SOURCES ${vantor_factory_presets})
set_target_properties(VantorPresetData PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_sources(Vantor PRIVATE
    source/dsp/OnePole.cpp
    source/dsp/SpaceReverb.cpp
    source/dsp/TapeColour.cpp
    source/dsp/TapeLoop.cpp
    source/dsp/TapeWear.cpp
    source/dsp/VectorMath.cpp
    source/dsp/Xorshift32.cpp
    source/editor/PluginEditor.cpp
    source/editor/PresetBar.cpp
    source/plugin/PluginProcessor.cpp
    source/plugin/StateBlob.cpp
    source/presets/PresetFile.cpp
    source/presets/PresetManager.cpp
    source/presets/UserSettings.cpp)

# The stretch loops are compiled for AVX2 as well as for any x86-64 processor and
# must give the same values on both, so no multiplication and addition are fused.
set_source_files_properties(source/plugin/PluginProcessor.cpp source/dsp/SpaceReverb.cpp source/dsp/TapeColour.cpp source/dsp/TapeLoop.cpp
    PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

target_include_directories(Vantor PUBLIC source/parameters source/dsp source/plugin source/editor source/presets)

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
        JUCE_USE_OGGVORBIS=1
        # Debian's JUCE falls back to the product name in any translation unit that
        # has not seen the generated LV2 header, so every unit gets the URI.
        JucePlugin_LV2URI="${VANTOR_LV2_URI}")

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
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Tests, tools and benchmarks link the compiled shared code and see JUCE and
# source/ exactly as the plug-in itself does.
function(vantor_use_shared_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Vantor,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Vantor,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Vantor)
endfunction()
