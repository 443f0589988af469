# Headers that (nearly) every source of a target includes, compiled once per target instead of once per
# source (target_precompile_headers). Each set adds the headers of one layer to the one below it, so a
# target only ever takes headers of the layers it may include (scripts/check-layers); a source still
# includes what it uses, since clang-tidy reads the sources without these headers.
#   vintrel_precompile(<target> runtime|channels|ui|app|test_engine|test_app)
set(VINTREL_PCH_runtime
    <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional> <set>
    <stdexcept> <string> <string_view> <thread> <utility> <vector> <nlohmann/json.hpp>
    engine/runtime/clock.h engine/runtime/event_loop.h engine/runtime/future.h engine/runtime/json.h
    engine/runtime/json_members.h engine/runtime/lifetime.h engine/runtime/log.h engine/runtime/stream.h
    engine/runtime/thread_check.h engine/runtime/timer.h engine/runtime/worker_pool.h)
set(VINTREL_PCH_channels ${VINTREL_PCH_runtime}
    engine/channels/binary_messenger.h engine/channels/method_channel.h engine/channels/platform_exception.h
    engine/channels/plugin_registry.h)
set(VINTREL_PCH_ui ${VINTREL_PCH_channels}
    engine/ui/basic_views.h engine/ui/element.h engine/ui/geometry.h engine/ui/key.h engine/ui/paint.h
    engine/ui/style.h engine/ui/text_field.h engine/ui/text_measurer.h engine/ui/view_root.h)
set(VINTREL_PCH_app ${VINTREL_PCH_ui} app/prelude.h app/BLoCs/bloc.h packages/database/database.h)
set(VINTREL_PCH_test_engine ${VINTREL_PCH_ui} <gtest/gtest.h> <gmock/gmock.h>
    engine/ui/ui.h engine/testing/widget_tester.h)
set(VINTREL_PCH_test_app ${VINTREL_PCH_test_engine} ${VINTREL_PCH_app}
    app/BLoCs/app_bloc.h tests/support/loop_fixture.h tests/support/service_fixture.h)

function(vintrel_precompile target set)
  if(NOT DEFINED VINTREL_PCH_${set})
    message(FATAL_ERROR "vintrel_precompile: no header set ${set}")
  endif()
  set(headers)
  foreach(header IN LISTS VINTREL_PCH_${set})
    if(header MATCHES "^<")
      list(APPEND headers ${header})
    else()
      list(APPEND headers ${PROJECT_SOURCE_DIR}/${header})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Libraries of a batch or two (the packages and the plugins) would spend as long compiling a header set of
# their own as they save with it: they all read the one compiled by a target that exists for that alone,
# with the same compile options as theirs (GCC refuses a precompiled header built with others, and
# -Winvalid-pch makes that an error under VINTREL_WERROR).
#   vintrel_precompile_shared(<target> <set>)
function(vintrel_precompile_shared target set)
  set(owner vintrel_pch_${set})
  if(NOT TARGET ${owner})
    set(source ${CMAKE_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the ${set} header set for the libraries that share it.\n")
    add_library(${owner} OBJECT ${source})
    target_link_libraries(${owner} PRIVATE engine)
    vintrel_precompile(${owner} ${set})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()
