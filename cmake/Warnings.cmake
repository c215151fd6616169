# The project's warnings in our own code. They become errors only where KR_WERROR asks for it:
# the test suite (scripts/test and its passes) turns it on, so that a warning cannot land;
# a user's or packager's build keeps its own flags and another compiler's new warnings do not
# stop it.
option(KR_WERROR "Treat compiler warnings as errors (the test suite's builds)" OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(KR_WERROR)
  add_compile_options(-Werror)
  # GCC 12 at -O3 reports a false -Wrestrict inside std::string's operator+ (GCC bug 105329); the
  # optimised build would fail on standard-library code, so it stays a warning only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=restrict)
  endif()
endif()

if(KR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Fuzz builds instrument the libraries too, so that the fuzzers see coverage inside the code
# they exercise and not only in their own entry points.
if(KR_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
