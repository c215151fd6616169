# Edition values. Each one is a cache variable; configure turns them into the one generated
# header kr_settings.h. No source file repeats a value: a build with other values must still
# build and pass its tests.
# kr_setting(NAME DEFAULT DOC) declares one setting and remembers whether it kept its default.
set(KR_SETTINGS_DEFAULT 1)
macro(kr_setting name default doc)
  set(${name} "${default}" CACHE STRING "${doc}")
  if(NOT "${${name}}" STREQUAL "${default}")
    set(KR_SETTINGS_DEFAULT 0)
  endif()
endmacro()

kr_setting(KR_CLIENT_NAME "Morvane" "Edition name")
kr_setting(KR_VERSION_TEXT "(V3.0.4)" "Appended to the executable's base name in the window title")
kr_setting(KR_UPDATE_SERVER "update.morvane.example" "Host[:port] of the default version-file URL")
kr_setting(KR_CLIENT_URL_TABLE "" "name=url rows separated by ';'")
kr_setting(KR_TRAILER_KEY "o5QwJV1X" "8 ASCII characters: package trailer XOR key")
kr_setting(KR_SECTION_KEY "ZrLxcOganhesSA7X" "16 ASCII characters: TEA key of enciphered sections")
kr_setting(KR_WORDCHAIN_SEED "0x25D4323C" "Initial chaining word of the word-chain scrambler")
kr_setting(KR_RECORD_SCRAMBLE_PERM "2,7,0,6,1,4,5,3" "Byte permutation of the 8-byte record scramble")
kr_setting(KR_RECORD_SCRAMBLE_XOR "45E03DF96F8BAAAA" "XOR bytes of the record scramble (16 hex digits)")
kr_setting(KR_RECORD_SCRAMBLE_ROT "14,27" "Left rotations of the two 32-bit halves")
kr_setting(KR_HID_GUARD_1 "0xD1E27087" "HID command guard word 1")
kr_setting(KR_HID_GUARD_2 "0x748CF85F" "HID command guard word 2")
kr_setting(KR_MODE_SWITCH_TRIGGER "341Gopj" "7 ASCII characters written to 1.txt to switch to HID mode")
kr_setting(KR_DISK_FINISH_BYTES "3B7788DAD7" "Five data bytes of the disk finish command (10 hex digits)")
kr_setting(KR_AC690X_DOWNLOAD_CMD "13CF3E61FF" "Five data bytes of the AC690X download-mode frame")
kr_setting(KR_AC690X_KEY "CCA4F7C45E6DBEEC2042A221244DE3A6332BA5981A5BC19114C4D0477AB5473DC814C54C" "72-character chip key text written to AC690X.key")
# How long the chip maker's flashing program may run before it is ended as hanging: it holds the
# JieLi flashing lock meanwhile, so a program that never ends would block every later run.
kr_setting(KR_JIELI_PROGRAM_LIMIT_MS "600000" "Longest run of the JieLi flashing program before it is ended")
kr_setting(KR_SHORT_NETWORK_VERSION "1" "1: show the network version as yymm (as the device version), 0: as the whole number")
# Network time-outs in milliseconds: how long a connect and each receive may wait for the server.
kr_setting(KR_CONNECT_TIMEOUT_MS "10000" "Longest wait for a TCP connect to the update server")
kr_setting(KR_RECEIVE_TIMEOUT_MS "30000" "Longest wait for any data from the update server")
# Limits of whole transfers, so that a server that trickles its answer cannot hold a check or an
# update for ever: the version fetch (two short lines) ends within its deadline, and a download
# ends when fewer than the low-speed bytes arrived in a stretch of the low-speed seconds.
kr_setting(KR_VERSION_FETCH_DEADLINE_MS "60000" "Longest a whole version fetch may take")
kr_setting(KR_DOWNLOAD_LOW_SPEED_BYTES "1024" "A download slower than these bytes ...")
kr_setting(KR_DOWNLOAD_LOW_SPEED_SECONDS "30" "... in a stretch of these seconds is stopped")
# Not an edition value but a platform one: the code page that stands for the "ANSI" code page
# on systems that have none of their own.
kr_setting(KR_ANSI_CODEPAGE "CP936" "iconv name of the 8-bit code page of device and package names")
# Also a platform value: the program that starts the chip makers' Windows programs on systems
# that cannot run them themselves (empty: start them directly). VELTRIX_WINDOWS_RUNNER in the
# environment overrides it at run time.
kr_setting(KR_WINDOWS_RUNNER "wine" "Runner of Windows programs on other systems")
# The runner's graphics driver in the private prefix. "null" draws no window anywhere: the chip
# makers' windows are driven by the tool and hidden anyway, and the programs then run the same
# with or without a desktop session (X11, Wayland or none). Empty: the runner's own choice.
kr_setting(KR_WINDOWS_GRAPHICS "null" "Graphics driver of the Windows runner's private prefix (empty: the runner's)")
# Longest wait for the helper in the runner's prefix on a short errand (a window, a path, a start);
# it is ended after that. Waited runs have their own limit.
kr_setting(KR_WINDOWS_HELPER_LIMIT_MS "60000" "Longest wait for the Windows helper's short errands")
# The desktop's text viewer, which shows the chip maker's program's output when it failed.
# Empty on Windows: the program that the system opens text files with.
if(WIN32)
  set(kr_default_text_viewer "")
else()
  set(kr_default_text_viewer "xdg-open")
endif()
kr_setting(KR_TEXT_VIEWER "${kr_default_text_viewer}" "Program that shows a text file to the user")

function(_kr_check_text name len)
  string(LENGTH "${${name}}" n)
  if(NOT n EQUAL ${len})
    message(FATAL_ERROR "${name} must have ${len} characters, has ${n}")
  endif()
  if("${${name}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${name} must not contain quotes or backslashes")
  endif()
endfunction()

function(_kr_hex_to_list name bytes out)
  string(LENGTH "${${name}}" n)
  math(EXPR want "${bytes} * 2")
  if(NOT n EQUAL want OR NOT "${${name}}" MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "${name} must be ${want} hexadecimal digits")
  endif()
  set(items "")
  math(EXPR last "${bytes} - 1")
  foreach(i RANGE ${last})
    math(EXPR pos "${i} * 2")
    string(SUBSTRING "${${name}}" ${pos} 2 byte)
    list(APPEND items "0x${byte}")
  endforeach()
  string(JOIN ", " joined ${items})
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

function(_kr_check_word name)
  if(NOT "${${name}}" MATCHES "^0[xX][0-9A-Fa-f]+$")
    message(FATAL_ERROR "${name} must be a hexadecimal word such as 0x12345678")
  endif()
endfunction()

foreach(n KR_CLIENT_NAME KR_VERSION_TEXT KR_UPDATE_SERVER KR_CLIENT_URL_TABLE KR_ANSI_CODEPAGE KR_WINDOWS_RUNNER
          KR_WINDOWS_GRAPHICS KR_TEXT_VIEWER)
  if("${${n}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${n} must not contain quotes or backslashes")
  endif()
endforeach()
_kr_check_text(KR_TRAILER_KEY 8)
_kr_check_text(KR_SECTION_KEY 16)
_kr_check_text(KR_MODE_SWITCH_TRIGGER 7)
_kr_check_text(KR_AC690X_KEY 72)
foreach(n KR_CONNECT_TIMEOUT_MS KR_RECEIVE_TIMEOUT_MS KR_VERSION_FETCH_DEADLINE_MS KR_WINDOWS_HELPER_LIMIT_MS
        KR_JIELI_PROGRAM_LIMIT_MS)
  if(NOT "${${n}}" MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${n} must be a positive number of milliseconds")
  endif()
endforeach()
foreach(n KR_DOWNLOAD_LOW_SPEED_BYTES KR_DOWNLOAD_LOW_SPEED_SECONDS)
  if(NOT "${${n}}" MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${n} must be a positive whole number")
  endif()
endforeach()
if(KR_JIELI_PROGRAM_LIMIT_MS GREATER 2000000000)
  message(FATAL_ERROR "KR_JIELI_PROGRAM_LIMIT_MS must fit a 32-bit count of milliseconds")
endif()
if(KR_VERSION_FETCH_DEADLINE_MS GREATER 2000000000 OR KR_WINDOWS_HELPER_LIMIT_MS GREATER 2000000000 OR KR_DOWNLOAD_LOW_SPEED_SECONDS GREATER 2000000)
  message(FATAL_ERROR "KR_VERSION_FETCH_DEADLINE_MS and KR_DOWNLOAD_LOW_SPEED_SECONDS must fit a 32-bit count of milliseconds")
endif()
if(NOT KR_SHORT_NETWORK_VERSION MATCHES "^[01]$")
  message(FATAL_ERROR "KR_SHORT_NETWORK_VERSION must be 0 or 1")
endif()
_kr_check_word(KR_WORDCHAIN_SEED)
_kr_check_word(KR_HID_GUARD_1)
_kr_check_word(KR_HID_GUARD_2)
_kr_hex_to_list(KR_RECORD_SCRAMBLE_XOR 8 KR_RECORD_SCRAMBLE_XOR_BYTES)
_kr_hex_to_list(KR_DISK_FINISH_BYTES 5 KR_DISK_FINISH_BYTE_LIST)
_kr_hex_to_list(KR_AC690X_DOWNLOAD_CMD 5 KR_AC690X_DOWNLOAD_BYTE_LIST)

string(REPLACE "," ";" _perm "${KR_RECORD_SCRAMBLE_PERM}")
list(LENGTH _perm _perm_len)
set(_sorted ${_perm})
list(SORT _sorted COMPARE NATURAL)
if(NOT _perm_len EQUAL 8 OR NOT "${_sorted}" STREQUAL "0;1;2;3;4;5;6;7")
  message(FATAL_ERROR "KR_RECORD_SCRAMBLE_PERM must be a permutation of 0..7")
endif()
string(REPLACE "," ";" _rot "${KR_RECORD_SCRAMBLE_ROT}")
list(LENGTH _rot _rot_len)
if(NOT _rot_len EQUAL 2)
  message(FATAL_ERROR "KR_RECORD_SCRAMBLE_ROT must be two numbers")
endif()
foreach(r ${_rot})
  if(NOT r MATCHES "^[0-9]+$" OR r GREATER 31)
    message(FATAL_ERROR "KR_RECORD_SCRAMBLE_ROT values must be 0..31")
  endif()
endforeach()

message(STATUS "Build settings are the shipped defaults: ${KR_SETTINGS_DEFAULT}")

set(KR_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kr_settings.h.in ${KR_GENERATED_DIR}/kr_settings.h @ONLY)
