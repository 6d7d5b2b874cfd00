# Corrects the dsp.ttl that JUCE 7.0.5's juce_lv2_helper writes into an LV2 bundle.
#   cmake -DBUNDLE=<path/to/Name.lv2> -DPLUGIN_CLASS=lv2:DelayPlugin -P Lv2Metadata.cmake
#
# - The helper always declares the plain class lv2:Plugin, so hosts file the
#   plug-in under no category; PLUGIN_CLASS replaces it.
# - It writes the lv2:scalePoint values of choice, switch and integer
#   parameters normalised to 0..1 although the parameters' ranges, defaults and
#   the values hosts send are in plain units. Point k of such a parameter is the
#   plain value lv2:minimum + k.
# Running it twice leaves the file as it is.

cmake_minimum_required(VERSION 3.22)

if(NOT BUNDLE OR NOT PLUGIN_CLASS)
    message(FATAL_ERROR "Lv2Metadata.cmake needs -DBUNDLE=... and -DPLUGIN_CLASS=...")
endif()

set(ttl_file "${BUNDLE}/dsp.ttl")
file(READ "${ttl_file}" ttl)

string(REPLACE "\ta lv2:Plugin ;\n\tdoap:name" "\ta ${PLUGIN_CLASS} ;\n\tdoap:name" ttl "${ttl}")
string(FIND "${ttl}" "\ta ${PLUGIN_CLASS} ;\n" class_at)
if(class_at EQUAL -1)
    message(FATAL_ERROR "${ttl_file}: plug-in class declaration not found")
endif()

set(marker "\tlv2:scalePoint ")
set(done "")
set(rest "${ttl}")
while(TRUE)
    string(FIND "${rest}" "${marker}" points_at)
    if(points_at EQUAL -1)
        break()
    endif()

    # This parameter's lv2:minimum lies between its block start and its scale points.
    string(SUBSTRING "${rest}" 0 ${points_at} head)
    string(FIND "${head}" "\nplug:" block_at REVERSE)
    string(SUBSTRING "${head}" ${block_at} -1 block_head)
    if(NOT block_head MATCHES "\tlv2:minimum (-?[0-9]+) ;\n\tlv2:maximum (-?[0-9]+)[\t ]")
        message(FATAL_ERROR "${ttl_file}: parameter with scale points lacks an integer range:\n${block_head}")
    endif()
    set(minimum ${CMAKE_MATCH_1})
    set(maximum ${CMAKE_MATCH_2})

    string(SUBSTRING "${rest}" ${points_at} -1 tail)
    string(FIND "${tail}" " .\n" block_end)
    string(SUBSTRING "${tail}" 0 ${block_end} points)
    string(SUBSTRING "${tail}" ${block_end} -1 rest)

    set(fixed_points "")
    set(point 0)
    while(TRUE)
        string(FIND "${points}" "rdf:value " value_at)
        if(value_at EQUAL -1)
            break()
        endif()
        math(EXPR value_end "${value_at} + 10")
        string(SUBSTRING "${points}" 0 ${value_end} before)
        string(SUBSTRING "${points}" ${value_end} -1 after)
        string(FIND "${after}" " ;" number_end)
        string(SUBSTRING "${after}" ${number_end} -1 points)
        math(EXPR plain "${minimum} + ${point}")
        string(APPEND fixed_points "${before}${plain}")
        math(EXPR point "${point} + 1")
    endwhile()

    math(EXPR steps "${maximum} - ${minimum} + 1")
    if(NOT point EQUAL steps)
        message(FATAL_ERROR "${ttl_file}: ${point} scale points for a range of ${steps} whole numbers:\n${block_head}")
    endif()
    string(APPEND done "${head}${fixed_points}${points}")
endwhile()
string(APPEND done "${rest}")

file(WRITE "${ttl_file}" "${done}")
