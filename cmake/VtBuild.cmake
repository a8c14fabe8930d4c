# Build functions shared by every folder of the project.
#
# The framework is compiled once per deliverable family: under the product
# prefixes mwv, bvv and qfv (one object set each, so that two plug-ins in one
# host process never share a symbol or a registry) and once without prefix for
# the installer ("inst").

set(VT_PRODUCT_PREFIXES mwv bvv qfv inst)

# Flags for every target of ours: warnings on, no floating-point contraction.
function(vt_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wno-unused-parameter -ffp-contract=off)
endfunction()

# Compile definitions that select one prefix.
function(vt_prefix_definitions target prefix)
  string(TOUPPER "${prefix}" up)
  target_compile_definitions(${target} PUBLIC VT_PREFIX_${up}=1)
endfunction()

# vt_framework_library(<name> SOURCES ... [INCLUDES ...] [DEPS ...] [LIBS ...])
# Makes <name>_mwv, <name>_bvv, <name>_qfv and <name>_inst static libraries.
# DEPS names other framework libraries (linked with the same prefix), LIBS
# names ordinary libraries. PREFIXES narrows the list of builds.
function(vt_framework_library name)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;DEPS;LIBS;PREFIXES" ${ARGN})
  if(NOT A_PREFIXES)
    set(A_PREFIXES ${VT_PRODUCT_PREFIXES})
  endif()
  foreach(p IN LISTS A_PREFIXES)
    set(t ${name}_${p})
    add_library(${t} STATIC ${A_SOURCES})
    vt_target_defaults(${t})
    vt_prefix_definitions(${t} ${p})
    target_include_directories(${t} PUBLIC ${A_INCLUDES})
    foreach(d IN LISTS A_DEPS)
      target_link_libraries(${t} PUBLIC ${d}_${p})
    endforeach()
    target_link_libraries(${t} PUBLIC ${A_LIBS})
  endforeach()
endfunction()

# The product identity (about_<prefix>_ofx or about_<prefix>_ae) that a
# program or plug-in linking a plug-in build of the foundation carries. The
# foundation links it through the consumer's VT_IDENTITY property, so it
# lands after every copy of the foundation on the link line.
function(vt_set_identity target identity)
  set_target_properties(${target} PROPERTIES VT_IDENTITY ${identity})
endfunction()

# vt_test(<name> PREFIX <p> SOURCES ... [LIBS ...] [FRAMEWORK ...] [IDENTITY <lib>])
# A GoogleTest executable built against one prefix; FRAMEWORK names framework
# libraries linked with that prefix. Plug-in prefixes carry the OpenFX
# identity unless IDENTITY names another.
function(vt_test name)
  cmake_parse_arguments(A "SERIAL" "PREFIX;IDENTITY" "SOURCES;LIBS;FRAMEWORK" ${ARGN})
  if(NOT A_PREFIX)
    set(A_PREFIX mwv)
  endif()
  add_executable(${name} ${A_SOURCES})
  if(A_IDENTITY)
    vt_set_identity(${name} ${A_IDENTITY})
  elseif(NOT A_PREFIX STREQUAL "inst")
    vt_set_identity(${name} about_${A_PREFIX}_ofx)
  endif()
  vt_target_defaults(${name})
  foreach(d IN LISTS A_FRAMEWORK)
    target_link_libraries(${name} PRIVATE ${d}_${A_PREFIX})
  endforeach()
  if(NOT A_FRAMEWORK)
    vt_prefix_definitions(${name} ${A_PREFIX})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} vt_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    # One ENVIRONMENT per variable: the discovery script splits a list.
    PROPERTIES ENVIRONMENT "VT_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp"
    ENVIRONMENT "VT_APPKIT_BACKEND=headless"
    ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/tsan.supp"
    # SERIAL: tests that compare the machine's own folders before and after
    # run alone, so other tests' files never show up between the two looks.
    RUN_SERIAL ${A_SERIAL})
endfunction()
