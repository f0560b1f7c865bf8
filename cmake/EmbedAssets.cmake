# The page's files become constant data of the program: tools/embed_assets compresses every file of
# a folder into a generated C++ source. The tool runs on every build and rewrites its output only
# when the folder's content changed, so an unchanged page costs no recompilation.

add_executable(embed_assets ${CMAKE_CURRENT_LIST_DIR}/../tools/embed_assets/main.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

# launcher_embed_assets(<target> <input folder> <output .cpp> [NAMESPACE ns] [FUNCTION name])
# adds <target>, which (re)generates <output .cpp>; a program that compiles that source must depend
# on <target>. The source defines `ns::name()` (default framework::embedded_asset_table()).
function(launcher_embed_assets target input_dir output_cpp)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "NAMESPACE;FUNCTION" "")
  set(options)
  if(ARG_NAMESPACE)
    list(APPEND options --namespace ${ARG_NAMESPACE})
  endif()
  if(ARG_FUNCTION)
    list(APPEND options --function ${ARG_FUNCTION})
  endif()
  add_custom_target(${target} ALL
    COMMAND embed_assets ${input_dir} ${output_cpp} ${options}
    BYPRODUCTS ${output_cpp}
    COMMENT "Embedding the files of ${input_dir}"
    VERBATIM)
endfunction()

set(LAUNCHER_EMBEDDED_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
launcher_embed_assets(launcher_embedded_assets ${LAUNCHER_WEB_DIST} ${LAUNCHER_EMBEDDED_ASSETS_SOURCE})

# The program is defined after this file is included; tie it to the generator once it exists.
function(_launcher_depend_on_embedded_assets)
  if(TARGET tallgrove-launcher)
    add_dependencies(tallgrove-launcher launcher_embedded_assets)
  endif()
endfunction()
cmake_language(DEFER CALL _launcher_depend_on_embedded_assets)
