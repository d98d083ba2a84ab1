# Shared build settings and the helpers every module's CMakeLists.txt uses.

set(VIVADEZI_WARNINGS -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(VIVADEZI_WERROR)
    list(APPEND VIVADEZI_WARNINGS -Werror)
endif()
# At -O3 (a Release build) GCC 12 reports that std::string's own inlined copies may overlap,
# with impossible sizes ("accessing 9223372036854775810 or more bytes"), wherever a string is
# assigned or put together: a false positive of that compiler. Only that warning is silenced,
# only for GCC 12 and only in Release builds; the project's own builds still report it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND VIVADEZI_WARNINGS $<$<CONFIG:Release>:-Wno-restrict>)
endif()

if(VIVADEZI_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# vivadezi_library(NAME SOURCES... [LIBS libs...])
# A static library whose headers are included as "module/header.h" from src/.
function(vivadezi_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${VIVADEZI_WARNINGS})
    if(ARG_LIBS)
        target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    endif()
endfunction()

# vivadezi_test(NAME SOURCES... LIBS libs... [GUI])
# A GoogleTest program registered with CTest. GUI tests run on Qt's offscreen platform.
function(vivadezi_test name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${name} PRIVATE ${VIVADEZI_WARNINGS})
    target_compile_definitions(${name} PRIVATE
        VIVADEZI_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
        VIVADEZI_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    # No test sees this machine's printers, nor prints on them: the printing system's library
    # looks for a scheduler where there is none, unless a test starts a scheduler of its own.
    # (One variable a property: the discovered tests would take a list's second item for the
    # name of a property.)
    set(properties
        ENVIRONMENT_MODIFICATION "CUPS_SERVER=set:${PROJECT_BINARY_DIR}/no-printers/cups.sock"
        TIMEOUT 300)
    if(ARG_GUI)
        list(APPEND properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${properties})
endfunction()
