# RENDAL_SANITIZE builds every target of the tree with AddressSanitizer and UndefinedBehaviorSanitizer, so that a
# test run in that tree (scripts/sanitize.sh) stops at the first bad memory access or undefined operation.
option(RENDAL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(RENDAL_SANITIZE)
    # Frame pointers give whole stacks in the reports; an undefined operation ends the process like a memory error
    # does, so that a test cannot pass over it.
    set(rendal_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_compile_options(${rendal_sanitize_flags})
    add_link_options(${rendal_sanitize_flags})
endif()

# The tests registered with ENGINE link the engine's test support and no widget library; their names are written
# to engine-tests.txt in the build tree and the target engine_tests builds them, so that the sanitizer run needs
# no list kept by hand.
function(rendal_collect_engine_tests tests_dir)
    set(engine_tests)
    get_property(areas DIRECTORY ${tests_dir} PROPERTY SUBDIRECTORIES)
    foreach(area ${tests_dir} ${areas})
        get_property(area_tests DIRECTORY ${area} PROPERTY TESTS)
        foreach(test ${area_tests})
            if(NOT TARGET ${test})
                continue()
            endif()
            get_target_property(libraries ${test} LINK_LIBRARIES)
            if("rendal_testsupport_engine" IN_LIST libraries AND NOT "rendal_gui" IN_LIST libraries)
                list(APPEND engine_tests ${test})
            endif()
        endforeach()
    endforeach()
    list(SORT engine_tests)
    list(JOIN engine_tests "\n" lines)
    file(WRITE ${CMAKE_BINARY_DIR}/engine-tests.txt "${lines}\n")
    add_custom_target(engine_tests)
    if(engine_tests)
        add_dependencies(engine_tests ${engine_tests})
    endif()
endfunction()
