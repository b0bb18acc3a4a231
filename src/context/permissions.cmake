# The permission model: its sources and the manifests of config/permissions compiled in.
# Included by this directory's CMakeLists.txt; adds to the target brevant_context.

set(brevant_permission_dir ${PROJECT_SOURCE_DIR}/config/permissions)
file(GLOB brevant_permission_manifests ${brevant_permission_dir}/*.json)
list(REMOVE_ITEM brevant_permission_manifests ${brevant_permission_dir}/capabilities.json)
list(SORT brevant_permission_manifests)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${brevant_permission_dir} ${brevant_permission_manifests} ${brevant_permission_dir}/capabilities.json)

# Each document becomes one raw string literal; the delimiter never occurs in JSON written by us.
function(brevant_permission_literal file out)
  file(READ ${file} text)
  if(text MATCHES "\\)brevant_json\"")
    message(FATAL_ERROR "${file} contains the literal delimiter")
  endif()
  set(${out} "R\"brevant_json(${text})brevant_json\"" PARENT_SCOPE)
endfunction()

set(brevant_permission_entries "")
foreach(manifest ${brevant_permission_manifests})
  brevant_permission_literal(${manifest} literal)
  string(APPEND brevant_permission_entries "    ${literal},\n")
endforeach()
list(LENGTH brevant_permission_manifests brevant_permission_count)
brevant_permission_literal(${brevant_permission_dir}/capabilities.json brevant_window_groups)

set(brevant_permission_source ${CMAKE_CURRENT_BINARY_DIR}/permissions_data.cpp)
file(CONFIGURE OUTPUT ${brevant_permission_source} CONTENT [=[
// Generated from config/permissions by src/context/permissions.cmake.
#include "context/permissions_data.hpp"

#include <array>

namespace brevant::context {

namespace {
constexpr std::array<std::string_view, @brevant_permission_count@> manifests = {
@brevant_permission_entries@};
}  // namespace

std::span<const std::string_view> permission_manifest_documents() { return manifests; }

std::string_view window_group_document() {
  return @brevant_window_groups@;
}

}  // namespace brevant::context
]=] @ONLY)

target_sources(brevant_context PRIVATE ${CMAKE_CURRENT_LIST_DIR}/permissions.cpp ${brevant_permission_source})
